// The address of the product's feedback page (a build setting; always https).
#pragma once

extern const wchar_t FeedbackPageUrl[];

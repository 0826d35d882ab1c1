// The background the fake control paints its page with (the URL in black on it).
#pragma once

#define FAKE_PAGE_COLOR RGB(255, 250, 205)

/*
 * Pastes the L prefix onto the configured address; the second macro lets it expand first.
 */
#include "ui/feedback_page.h"

#define QUILLENT_WIDEN2(x) L##x
#define QUILLENT_WIDEN(x) QUILLENT_WIDEN2(x)

const wchar_t FeedbackPageUrl[] = QUILLENT_WIDEN(QUILLENT_FEEDBACK_PAGE_URL);

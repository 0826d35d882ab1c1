// Turning a request's body into its parsed tree, for the reader.
#pragma once

#include <cstddef>
#include <functional>

struct cJSON;
class MemberScanner;

// Parses a body of `size` bytes (NUL-terminated) as the parser would. Its
// top-level texts of at least `long_text` bytes without escapes are not
// copied into the tree: their items point into the body, which must outlive
// the tree, and are made valid UTF-8 as CleanTexts does. Null when the body
// is not JSON, or when its tree found no memory: then `out_of_memory` (if
// given) is set.
cJSON* ParseBody(char* body, size_t size, size_t long_text, bool* out_of_memory = nullptr);
// The same, for a body the scanner (told CollectStringsOf) was fed whole as
// it was read. `restore` (when given) is called before the body's bytes are
// parsed whole rather than as the scanner split them, for a reader that
// left a long text out of the body to put it back; when it fails, there is
// no tree and `out_of_memory` is set.
cJSON* ParseScannedBody(char* body, const MemberScanner& scanner, bool* out_of_memory = nullptr,
                        const std::function<bool()>& restore = nullptr);

// Gives every top-level text of a request valid UTF-8, each invalid byte
// becoming U+FFFD; without memory for that, a text ends before its first
// invalid byte. Texts that point into the body were cleaned by ParseBody.
void CleanTexts(cJSON* message);

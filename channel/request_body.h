// Turning a request's body into its parsed tree, for the reader.
#pragma once

#include <cstddef>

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
// it was read.
cJSON* ParseScannedBody(char* body, const MemberScanner& scanner, bool* out_of_memory = nullptr);

// Gives every top-level text of a request valid UTF-8, each invalid byte
// becoming U+FFFD; without memory for that, a text ends before its first
// invalid byte. Texts that point into the body were cleaned by ParseBody.
void CleanTexts(cJSON* message);

/*
 * Turns a cJSON tree into a std::string, freeing the tree even when printing fails.
 */
#include "util/json_text.h"

#include <cJSON.h>

std::string PrintAndRelease(cJSON* root) {
  char* printed = root ? cJSON_Print(root) : nullptr;
  cJSON_Delete(root);
  if (!printed) return std::string();
  std::string text(printed);
  cJSON_free(printed);
  return text;
}

// One parser per host request: validates the members of the parsed message,
// fills its record and calls the delegate operation.
#pragma once

#include <vector>

#include "channel/native_message.h"

struct cJSON;

// The parser for an action name (ASCII case-insensitive), or null when the
// name matches no request.
using RequestParser = void (*)(const cJSON* message, NativeMessage::Delegate* delegate);
RequestParser FindRequestParser(const char* action);
// The action names of the request table, in the order they are compared.
std::vector<const char*> RequestActionNames();

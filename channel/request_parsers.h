// One parser per host request: validates the members of the parsed message,
// fills its record and calls the delegate operation.
#pragma once

#include <vector>

#include "channel/native_message.h"

struct cJSON;

// Sets `*accepted` once the members are valid, before the record is filled:
// from then on the request counts as one to handle (and to answer).
using RequestParser = void (*)(const cJSON* message, NativeMessage::Delegate* delegate, bool* accepted);

struct RequestRoute {
  const char* action;
  RequestParser parser;
  // The "ret" that answers an accepted request whose handling ran out of
  // memory before its answer went out; null for requests that get no
  // client_common_response.
  const char* unanswered;
};

// The route for an action name (ASCII case-insensitive), or null when the
// name matches no request.
const RequestRoute* FindRequestRoute(const char* action);
// The action names of the request table, in the order they are compared.
std::vector<const char*> RequestActionNames();

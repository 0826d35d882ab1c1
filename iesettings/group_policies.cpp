#include "controller/manager_services.h"

std::string ReadGroupPoliciesText() { return std::string(); }

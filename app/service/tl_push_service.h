#pragma once

// The push client lives with the alarm messages; this name stays for the callers that
// reach it through the service client.
#include "app/messages/tl_push_service.h"

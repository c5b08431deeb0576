#pragma once

// The pages the More area opens: the web pages and the tell-a-friend page.

#include "app/album/ov_tell_friend_view_controller.h"
#include "app/album/ov_web_pages.h"

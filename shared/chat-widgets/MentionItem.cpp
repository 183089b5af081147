#include "shared/chat-widgets/MentionItem.h"

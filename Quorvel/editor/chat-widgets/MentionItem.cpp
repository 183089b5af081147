#include "Quorvel/editor/chat-widgets/MentionItem.h"

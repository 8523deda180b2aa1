#include "FeedbackVoice.h"

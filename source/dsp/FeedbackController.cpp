#include "FeedbackController.h"

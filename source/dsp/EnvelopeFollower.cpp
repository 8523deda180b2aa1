#include "EnvelopeFollower.h"

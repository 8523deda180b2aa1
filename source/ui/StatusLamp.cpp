#include "StatusLamp.h"

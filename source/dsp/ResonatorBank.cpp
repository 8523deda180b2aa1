#include "ResonatorBank.h"

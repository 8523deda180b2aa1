#include "ValueTooltip.h"

#include "AboutPanel.h"

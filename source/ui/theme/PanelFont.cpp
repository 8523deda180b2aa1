#include "PanelFont.h"

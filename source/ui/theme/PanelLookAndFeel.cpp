#include "PanelLookAndFeel.h"

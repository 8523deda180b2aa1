#include "EditorSettings.h"

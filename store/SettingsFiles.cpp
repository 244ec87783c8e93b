#include "store/SettingsFiles.h"

#include "store/TextFile.h"

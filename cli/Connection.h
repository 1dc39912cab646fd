#pragma once

#include "quenlo/load/Connection.h"

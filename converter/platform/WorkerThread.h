#pragma once

// The worker idiom is public, for the load as much as for the reader and the writer.
#include "quenlo/WorkerThread.h"

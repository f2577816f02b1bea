#include "app/presentation.h"

// The show takes no arguments and reads no configuration.
int main() { app::runPresentation(); }

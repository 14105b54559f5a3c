// Registration of the command classes with the statement factory.
#pragma once

// Installs the factory hook that builds the commands of this folder from
// their command ids. Call once at start-up (tests call it too).
void ksregistercommands();

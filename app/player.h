// The player front end.
#pragma once

namespace kinemor::app {

// Runs the player with the process's arguments; the exit status.
int PlayerMain(int argc, char** argv);

}  // namespace kinemor::app

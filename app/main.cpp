// The player's entry point.
#include "app/player.h"

int main(int argc, char** argv) { return kinemor::app::PlayerMain(argc, argv); }

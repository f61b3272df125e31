#pragma once

// The start-up: creates the application and its delegate, builds the window and scans once the
// event loop runs, and ends when the window is closed or a termination signal (SIGTERM, SIGINT,
// SIGHUP) comes.
struct PelmarInstallerMain
{
    static int main(int argc, char **argv);
};

#pragma once

// The start-up: creates the application and its delegate, builds the window and scans once the
// event loop runs, and ends when the window is closed.
struct PelmarInstallerMain
{
    static int main(int argc, char **argv);
};

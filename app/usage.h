#pragma once

// The three usage lines, on standard output.
void printUsage();

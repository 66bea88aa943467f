// The two drivers of a mail run. Each returns 0 after a normal run and 1 after a reported failure.
#pragma once

int sendDriver();
int receiveDriver();

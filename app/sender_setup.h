#pragma once

class Sender;
struct RunSettings;

// Hands the message settings of a run to a sender, in the fixed order of the run cycle.
void configureSender(Sender& sender, const RunSettings& s);

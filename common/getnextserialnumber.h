// The job serial counter: the registry value "SerialNumber" holds the last
// serial number given out.
#pragma once

// Reads "SerialNumber", writes it back increased by one and returns the new
// number. A missing key or value raises Exception from the registry error
// (source file "getnextserialnumber"); a text that is no number counts as 0.
// There is no lock: only the service thread calls it, one job at a time.
int GetNextSerialNumber();

#pragma once
// The speed of a serial line through the kernel's arbitrary-rate interface,
// so that 14400, 128000 and 256000 bits per second work like the standard
// rates. Its header clashes with <termios.h>, hence a file of its own that
// includes nothing of the terminal interface. Any thread.

namespace ordalo {

// Sets input and output speed of the open terminal `fd`; 0 or the errno.
int SetSerialRate(int fd, unsigned bits_per_second);
// Reads them back; 0 or the errno.
int GetSerialRate(int fd, unsigned* output_bps, unsigned* input_bps);

}  // namespace ordalo

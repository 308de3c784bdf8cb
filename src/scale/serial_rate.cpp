#include "scale/serial_rate.hpp"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace ordalo {

int SetSerialRate(int fd, unsigned bits_per_second) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  // BOTHER takes the speed from the numbers; the input speed bits cleared
  // mean "the same as the output".
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ospeed = bits_per_second;
  t.c_ispeed = bits_per_second;
  if (ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}

int GetSerialRate(int fd, unsigned* output_bps, unsigned* input_bps) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  if (output_bps) *output_bps = t.c_ospeed;
  if (input_bps) *input_bps = t.c_ispeed;
  return 0;
}

}  // namespace ordalo

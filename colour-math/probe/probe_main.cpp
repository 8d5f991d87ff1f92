// A minimal program that links the colour math as the suite's programs do
// and exports its 26 functions; `colourmath_probe` prints the L* of the
// sRGB white and exits 0.
#include <cstdio>

#include "colour-math/colourmath.h"

int main() {
  const tagRGBRecord white{255, 255, 255};
  const LabRecord lab = GetLABFromRGB(white);
  std::printf("%.4f\n", lab.L);
  return 0;
}

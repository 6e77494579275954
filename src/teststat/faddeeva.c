/*
 * w(z) = exp(-z^2) erfc(-iz) through libcerf (see faddeeva.h).
 */
#include "faddeeva.h"

#include <cerf.h>

void linsplit_faddeeva_w(double x, double y, double *re, double *im) {
    const double _Complex w = w_of_z(x + y * I);
    *re = creal(w);
    *im = cimag(w);
}

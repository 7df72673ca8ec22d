/* A library the stub tests call through stubs, with the argument kinds a stub must pass on
   untouched: integers past the registers, floating point past the registers, varargs. */
#include <stdarg.h>
#include <stdio.h>

long essai_somme(long a, long b, long c, long d, long e, long f, long g, long h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double essai_melange(double a, int b, float c, double d, double e, double f, double g, double h, double i,
                     double j) {
  return a + b * 10.0 + c * 100.0 + d * 1e3 + e * 1e4 + f * 1e5 + g * 1e6 + h * 1e7 + i * 1e8 + j * 1e9;
}

int essai_formater(char* tampon, unsigned long taille, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = vsnprintf(tampon, taille, format, arguments);
  va_end(arguments);
  return n;
}

int essai_present(void) { return 42; }

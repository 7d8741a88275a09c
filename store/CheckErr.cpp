#include "store/CheckErr.h"

void checkErr(const SqlError& err) {
  if (err) throw err;
}

void checkErr(const Err& err) {
  if (err) throw *err;
}

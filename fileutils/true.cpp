// true and false: a fixed status, every argument ignored.
int true_main(int, char**) {
  return 0;
}

int false_main(int, char**) {
  return 1;
}

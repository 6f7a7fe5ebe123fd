# ${1=...} cannot assign to a positional parameter: an error (status 2)
# that ends the script.
echo before
echo ${1=x}
echo not reached

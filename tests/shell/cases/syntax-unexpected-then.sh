echo ran
echo x; then echo y
echo never

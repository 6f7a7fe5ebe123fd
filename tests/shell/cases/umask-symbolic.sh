# umask: octal and symbolic forms, and -S output.
umask 022
umask
umask -S
umask 0
umask -S
umask 777
umask -S
umask u=rwx,g=rx,o=
umask
umask 022
umask g+w
umask
umask o-rx
umask -S
umask 027
touch f
ls -l f | cut -c1-10

// The applet catalog: one row per applet, in strcmp order, carrying the name,
// the entry function, the run-mode bits and the help text. Every other table
// (indices, run-mode bytes, help lookup) is derived from this one at compile time.
#include "catalog.h"

#include <string.h>

#include "vorbix/diag.h"

namespace {

// The help text of an applet that has none.
constexpr const char NO_HELP[] = "\x08";
// Sets both bits, because in_process_implies_fork below rejects a row that has RUN_IN_PROCESS
// without FORK_WITHOUT_EXEC. Use this constant in a row rather than the bare RUN_IN_PROCESS bit.
// It stands in 24 rows of the table.
constexpr uint8_t IN_PROC = RUN_IN_PROCESS | FORK_WITHOUT_EXEC;
// The second bit alone, carried by 40 rows. The remaining 60 of the 124 rows have mode 0, so
// neither bit is set for them.
constexpr uint8_t FORK = FORK_WITHOUT_EXEC;

// Has the signature the rows store, so it can stand in the entry column of a row that keeps its
// real name, mode and help text. To put an applet into service, replace this name in its row by
// the applet's own entry function. There is no return statement although the result is int, so the
// function relies on die not coming back.
int applet_not_built(int, char**) {
  die("not built yet");
}

}  // namespace

// Entry functions; an applet that is not built yet runs applet_not_built.
int adduser_main(int argc, char** argv);
// These declarations must stay outside the unnamed namespace. Inside it they would name functions
// private to this source file, and the definitions in other source files would not link to them. A
// declaration alone asks nothing of the linker; a definition is needed once the name is used in a
// row, because the row stores its address. The parameter and result types must match the entry
// type of AppletRow, or the row does not compile.
int awk_main(int argc, char** argv);
int basename_main(int argc, char** argv);
int brctl_main(int argc, char** argv);
int cat_main(int argc, char** argv);
int chgrp_main(int argc, char** argv);
int chmod_main(int argc, char** argv);
int chown_main(int argc, char** argv);
int chpasswd_main(int argc, char** argv);
int chroot_main(int argc, char** argv);
int clear_main(int argc, char** argv);
int cmp_main(int argc, char** argv);
int cp_main(int argc, char** argv);
int crond_main(int argc, char** argv);
int crontab_main(int argc, char** argv);
int cut_main(int argc, char** argv);
// The help of touch describes its -d DATE as "as date -d", so a change to the TIME formats listed
// in the date row also changes what the touch row promises. Check both rows together.
int date_main(int argc, char** argv);
int dd_main(int argc, char** argv);
int deluser_main(int argc, char** argv);
int df_main(int argc, char** argv);
int dirname_main(int argc, char** argv);
int dmesg_main(int argc, char** argv);
int du_main(int argc, char** argv);
// One of the four applets with a pinned row number (26). Unlike test, true and false it does have
// a help text in its row, so the pinned group is not the same set as the rows with NO_HELP.
int echo_main(int argc, char** argv);
int env_main(int argc, char** argv);
int expr_main(int argc, char** argv);
// Row 30, pinned by APPLET_FALSE. It comes directly before fgrep, row 31, which is pinned too, so
// a row inserted between the two moves only the second number.
int false_main(int argc, char** argv);
int find_main(int argc, char** argv);
int flock_main(int argc, char** argv);
int free_main(int argc, char** argv);
int fsync_main(int argc, char** argv);
// Entered from three rows: egrep (27), fgrep (31) and grep (36). The table passes nothing about
// the row to the function, which gets just argc and argv, so any difference between the names has
// to be found from those or from state kept elsewhere. The option text is in the grep row; the
// other two carry NO_HELP.
int grep_main(int argc, char** argv);
// Entered from the gunzip row (37) and the zcat row (123), each with a help text of its own. In
// archive/unpack.cpp the flags decide where output goes: with UNPACK_TO_STDOUT set no output name
// is made and the input file is kept. Otherwise a named operand gets its output name from the
// NameRule, where "a.tgz" gives "a.tar" and a name with neither known suffix is reported and
// counts as status 1.
int gunzip_main(int argc, char** argv);
// The tar creator runs "gzip -f" by name through execvp, with a pipe as stdin and the archive as
// stdout. If PATH leads to this applet, it must therefore accept -f, read stdin when there are no
// operands and write the compressed data to stdout. Its exit status matters as well: anything but
// 0, or death by a signal, makes tar_create_archive return 1.
int gzip_main(int argc, char** argv);
int halt_main(int argc, char** argv);
int head_main(int argc, char** argv);
int hexdump_main(int argc, char** argv);
int hwclock_main(int argc, char** argv);
int i2cdetect_main(int argc, char** argv);
int id_main(int argc, char** argv);
int ifconfig_main(int argc, char** argv);
int ip_main(int argc, char** argv);
// Entered from the kill row (47) and the killall row (48), both with mode IN_PROC. The help texts
// differ: kill takes PIDs, while killall takes process names and adds -q. A change to the shared
// signal options has to be made in both texts.
int kill_main(int argc, char** argv);
int less_main(int argc, char** argv);
int ln_main(int argc, char** argv);
int lock_main(int argc, char** argv);
int logger_main(int argc, char** argv);
int login_main(int argc, char** argv);
int ls_main(int argc, char** argv);
// Entered from the md5sum row (55) and the sha256sum row (91). Their help texts are separate
// copies that differ only in the name of the checksum, so an option added or reworded in one must
// be repeated in the other.
int md5sum_main(int argc, char** argv);
// Its row has mode IN_PROC, while mkfifo and mknod have FORK. Modes belong to single rows and not
// to families of similar applets, so check the row itself before relying on one.
int mkdir_main(int argc, char** argv);
int mkfifo_main(int argc, char** argv);
int mknod_main(int argc, char** argv);
int mkpasswd_main(int argc, char** argv);
int mkswap_main(int argc, char** argv);
int mktemp_main(int argc, char** argv);
int mount_main(int argc, char** argv);
int mv_main(int argc, char** argv);
int nc_main(int argc, char** argv);
int netmsg_main(int argc, char** argv);
int netstat_main(int argc, char** argv);
int nice_main(int argc, char** argv);
int nslookup_main(int argc, char** argv);
int ntpd_main(int argc, char** argv);
int passwd_main(int argc, char** argv);
int pgrep_main(int argc, char** argv);
int pidof_main(int argc, char** argv);
int ping_main(int argc, char** argv);
int ping6_main(int argc, char** argv);
int pivot_root_main(int argc, char** argv);
int printf_main(int argc, char** argv);
int ps_main(int argc, char** argv);
int pwage_main(int argc, char** argv);
int pwd_main(int argc, char** argv);
int readlink_main(int argc, char** argv);
int reset_main(int argc, char** argv);
int rm_main(int argc, char** argv);
int rmdir_main(int argc, char** argv);
int route_main(int argc, char** argv);
// The help text of this row holds a second usage line, "or: sed ...", which spells the applet name
// itself. Renaming the row would mean editing that text too.
int sed_main(int argc, char** argv);
int sendmail_main(int argc, char** argv);
int seq_main(int argc, char** argv);
// Entered from the ash row (3) and the sh row (90). Both rows point at the one SHELL_HELP text and
// have mode 0, so an edit to that text shows under both names.
int sh_main(int argc, char** argv);
// Mode 0, while usleep has IN_PROC, although both are documented as pauses. Copying the mode from
// one row to the other would also break the count checked at the end.
int sleep_main(int argc, char** argv);
// Row 93 is pinned by APPLET_SORT as one of the starting points of the name lookup. The applet is
// otherwise an ordinary FORK row, so the pin concerns its place in the table and not its
// behaviour.
int sort_main(int argc, char** argv);
int start_stop_daemon_main(int argc, char** argv);
int strings_main(int argc, char** argv);
int swapon_main(int argc, char** argv);
int switch_root_main(int argc, char** argv);
int sync_main(int argc, char** argv);
int sysctl_main(int argc, char** argv);
int tail_main(int argc, char** argv);
// When creating an archive, tar_create_archive gives 0 on success and 1 when an operand's walk
// failed or the gzip child did not exit with 0. One bad file does not stop the run: the remaining
// operands are still walked and the two closing zero blocks are written before the status is
// settled. An empty include list or a failed fstat of the archive ends the process through die
// instead.
int tar_main(int argc, char** argv);
int tee_main(int argc, char** argv);
// Entered from three rows: "[" (0), "[[" (1) and "test" (104), all with mode IN_PROC and NO_HELP.
// Only the index of "test" is pinned by a constant here; the two bracket names come first because
// '[' (91) sorts before the lower-case letters, which start at 97.
int test_main(int argc, char** argv);
int time_main(int argc, char** argv);
int top_main(int argc, char** argv);
int touch_main(int argc, char** argv);
int tr_main(int argc, char** argv);
int traceroute_main(int argc, char** argv);
int traceroute6_main(int argc, char** argv);
// Row 111, pinned by APPLET_TRUE. It is the last of the pinned rows, so adding an applet that
// sorts after "true" leaves every pinned index as it is.
int true_main(int argc, char** argv);
int umount_main(int argc, char** argv);
int uname_main(int argc, char** argv);
int uniq_main(int argc, char** argv);
int uptime_main(int argc, char** argv);
// Mode IN_PROC, so it counts towards the 24 rows checked at the end of the file.
int usleep_main(int argc, char** argv);
int vi_main(int argc, char** argv);
int viridi_main(int argc, char** argv);
int wc_main(int argc, char** argv);
int which_main(int argc, char** argv);
int xargs_main(int argc, char** argv);
int yes_main(int argc, char** argv);

// sh and ash are one applet under two names.
constexpr const char SHELL_HELP[] = "[-/+OPTIONS] [-/+o OPT]... [-c 'SCRIPT' [ARG0 ARGS] | FILE ARGS | -s ARGS]\n"
    "\nUnix shell interpreter\n"
    "\n\t-c 'SCRIPT'\tRun SCRIPT, then exit"
    "\n\t-s\tRead commands from stdin"
    "\n\t-i\tInteractive shell"
    "\n\t-l\tLogin shell"
    "\n\t-o OPT\tSet option OPT (list them with -o alone)";

// Wraps the four values in braces so that a row initialises one AppletRow, which makes the
// argument order here the member order of that struct. A long help text is passed as several
// adjacent string literals, which count as one argument because no comma stands between them;
// commas inside a literal do not split macro arguments. The macro is undefined right after the
// table, so it is of no use further down.
#define APPLET(name, entry, mode, help) {name, entry, mode, help}

// The array bound and the number of rows check each other. The numbered rows run from 0 to 123, so
// APPLET_COUNT has to be 124: with a smaller value there are too many initialisers, and with a
// larger one the extra rows have no name and cannot pass the order check below. A new row goes in
// at its strcmp place, and then the count, the pinned indices after it, the mode totals and the
// trailing row numbers all need adjusting. Help texts begin with the arguments, without the applet
// name; where there are none, as for clear, the text begins with the newlines.
constexpr AppletRow applet_table[APPLET_COUNT] = {
    APPLET("[", test_main, IN_PROC, NO_HELP),  // 0
    APPLET("[[", test_main, IN_PROC, NO_HELP),  // 1
    APPLET("adduser", applet_not_built, FORK, "[OPTIONS] USER [GROUP]\n"
        "\nCreate new user, or add USER to GROUP\n"
        "\n\t-h DIR\tHome directory"
        "\n\t-g GECOS\tGECOS field"
        "\n\t-s SHELL\tLogin shell"
        "\n\t-G GRP\tGroup"
        "\n\t-S\tCreate a system user"
        "\n\t-D\tDon't assign a password"
        "\n\t-H\tDon't create home directory"
        "\n\t-u UID\tUser id"
        "\n\t-k SKEL\tSkeleton directory (/etc/skel)"),  // 2
    APPLET("ash", sh_main, 0, SHELL_HELP),  // 3
    APPLET("awk", awk_main, FORK, "[OPTIONS] [AWK_PROGRAM] [FILE]...\n"
        "\nRun an awk program on FILEs (or stdin)\n"
        "\n\t-v VAR=VAL\tSet variable"
        "\n\t-F SEP\tUse SEP as field separator"
        "\n\t-f FILE\tRead program from FILE"
        "\n\t-e AWK_PROGRAM\tRun AWK_PROGRAM"),  // 4
    APPLET("basename", basename_main, IN_PROC, "FILE [SUFFIX] | -a FILE... | -s SUFFIX FILE...\n"
        "\nStrip directory path and SUFFIX from FILE\n"
        "\n\t-a\tAll arguments are FILEs"
        "\n\t-s SUFFIX\tRemove SUFFIX (implies -a)"),  // 5
    APPLET("brctl", applet_not_built, FORK, "COMMAND [BRIDGE [ARGS]]\n\nManage ethernet bridges\n"
        "\nCommands:"
        "\n\taddbr BRIDGE\tCreate BRIDGE"
        "\n\tdelbr BRIDGE\tDelete BRIDGE"
        "\n\taddif BRIDGE IFACE\tAdd IFACE to BRIDGE"
        "\n\tdelif BRIDGE IFACE\tDelete IFACE from BRIDGE"
        "\n\tstp BRIDGE 1/yes/on|0/no/off\tSTP on/off"
        "\n\tshowstp BRIDGE\tShow STP info"
        "\n\tsetageing BRIDGE SECONDS\tSet ageing time"
        "\n\tsetfd BRIDGE SECONDS\tSet bridge forward delay"
        "\n\tsethello BRIDGE SECONDS\tSet hello time"
        "\n\tsetmaxage BRIDGE SECONDS\tSet max message age"
        "\n\tsetpathcost BRIDGE IFACE COST\tSet path cost"
        "\n\tsetportprio BRIDGE IFACE PRIO\tSet port priority"
        "\n\tsetbridgeprio BRIDGE PRIO\tSet bridge priority"
        "\n\tshowmacs BRIDGE\tList MAC addresses"
        "\n\tshow [BRIDGE]...\tShow bridges"),  // 6
    APPLET("cat", cat_main, 0, "[FILE]...\n\nPrint FILEs (or stdin) to stdout"),  // 7
    APPLET("chgrp", chgrp_main, FORK, "[-Rh] GROUP FILE...\n"
        "\nChange the group membership of FILEs to GROUP\n"
        "\n\t-R\tRecurse"
        "\n\t-h\tAffect symlinks instead of symlink targets"),  // 8
    APPLET("chmod", chmod_main, FORK, "[-R] MODE[,MODE]... FILE...\n"
        "\nChange file access permissions for FILEs\n"
        "\n\t-R\tRecurse\n"
        "\nMODE is an octal number or [ugoa]{+|-|=}[rwxXst] or [ugoa]{+|-|=}[ugo]"),  // 9
    APPLET("chown", chown_main, FORK, "[-Rh] USER[:[GRP]] FILE...\n"
        "\nChange the owner and/or group of FILEs to USER and/or GRP\n"
        "\n\t-R\tRecurse"
        "\n\t-h\tAffect symlinks instead of symlink targets"),  // 10
    APPLET("chpasswd", applet_not_built, 0, "[-e|-m|-c ALG] [-R DIR]\n"
        "\nRead user:password lines from stdin and update /etc/passwd\n"
        "\n\t-e,--encrypted\tSupplied passwords are in encrypted form"
        "\n\t-m,--md5\tEncrypt using md5, not sha512"
        "\n\t-c,--crypt-method ALG\tdes,md5,sha256/512 (default sha512)"
        "\n\t-R,--root DIR\tDirectory to chroot into"),  // 11
    APPLET("chroot", chroot_main, FORK, "NEWROOT [PROG ARGS]\n"
        "\nRun PROG with root directory set to NEWROOT (default: an interactive shell)"),  // 12
    APPLET("clear", clear_main, IN_PROC, "\n\nClear screen"),  // 13
    APPLET("cmp", cmp_main, 0, "[-ls] [-n NUM] FILE1 [FILE2]\n"
        "\nCompare FILE1 with FILE2 (or stdin)\n"
        "\n\t-l\tList all differing bytes (number in decimal, values in octal)"
        "\n\t-s\tQuiet"
        "\n\t-n NUM\tCompare at most NUM bytes"),  // 14
    APPLET("cp", cp_main, FORK, "[-aRrdPLHpfinlsTuv] [-t DIR] SOURCE... DEST\n"
        "\nCopy SOURCEs to DEST\n"
        "\n\t-a\tSame as -dpR"
        "\n\t-R,-r\tRecurse"
        "\n\t-d,-P\tPreserve symlinks (default if -R)"
        "\n\t-L\tFollow all symlinks"
        "\n\t-H\tFollow symlinks on command line"
        "\n\t-p\tPreserve file attributes if possible"
        "\n\t-f\tOverwrite"
        "\n\t-i\tPrompt before overwrite"
        "\n\t-n\tDon't overwrite"
        "\n\t-l,-s\tCreate (sym)links"
        "\n\t-T\tRefuse to copy if DEST is a directory"
        "\n\t-t DIR\tCopy all SOURCEs into DIR"
        "\n\t-u\tCopy only newer files"),  // 15
    APPLET("crond", applet_not_built, 0, "[-fbS] [-l N] [-L LOGFILE] [-c DIR]\n"
        "\nRun commands at the times given in per-user crontabs\n"
        "\n\t-f\tForeground"
        "\n\t-b\tBackground (default)"
        "\n\t-S\tLog to syslog (default)"
        "\n\t-l N\tSet log level. Most verbose 0, default 8"
        "\n\t-L FILE\tLog to FILE"
        "\n\t-c DIR\tCron dir. Default:/etc/crontabs"),  // 16
    APPLET("crontab", applet_not_built, 0, "[-c DIR] [-u USER] [-ler]|[FILE]\n"
        "\nList, replace, edit or delete a user's crontab\n"
        "\n\t-c\tCrontab directory"
        "\n\t-u\tUser"
        "\n\t-l\tList crontab"
        "\n\t-e\tEdit crontab"
        "\n\t-r\tDelete crontab"
        "\n\tFILE\tReplace crontab by FILE ('-': stdin)"),  // 17
    APPLET("cut", cut_main, FORK, "-b LIST|-c LIST|-f LIST [-d SEP] [-O SEP] [-sD] [FILE]...\n"
        "\nPrint selected fields from FILEs (or stdin)\n"
        "\n\t-b LIST\tOutput only bytes from LIST"
        "\n\t-c LIST\tOutput only characters from LIST"
        "\n\t-f LIST\tOutput only fields from LIST"
        "\n\t-d SEP\tField delimiter for input (default tab)"
        "\n\t-O SEP\tField delimiter for output (default: as -d)"
        "\n\t-s\tOutput only lines containing delimiter"
        "\n\t-D\tDon't sort ranges\n\nLIST is a comma-separated list of N, N-M, N- and -M"),  // 18
    APPLET("date", date_main, FORK, "[OPTIONS] [+FMT] [[-s] TIME]\n"
        "\nDisplay time (using +FMT), or set time\n"
        "\n\t-u\tWork in UTC (don't convert to local time)"
        "\n\t-R\tOutput RFC-2822 date"
        "\n\t-I[SPEC]\tOutput ISO-8601 date (SPEC: date, hours, minutes, seconds, ns)"
        "\n\t-d TIME\tDisplay TIME, not 'now'"
        "\n\t-s TIME\tSet time to TIME"
        "\n\t-D FMT\tUse FMT (strptime format) for -d TIME conversion"
        "\n\t-r FILE\tDisplay last modification time of FILE\n\nRecognized TIME formats:"
        "\n\t@seconds_since_1970"
        "\n\thh:mm[:ss]"
        "\n\t[YYYY.]MM.DD-hh:mm[:ss]"
        "\n\tYYYY-MM-DD [hh[:mm[:ss]]]"
        "\n\t[[[[YY]YY]MM]DD]hh]mm[.ss]"),  // 19
    APPLET("dd", dd_main, FORK, "[if=FILE] [of=FILE] [ibs=N obs=N/bs=N] [count=N] [skip=N] [seek=N]"
        "\n\t[conv=notrunc|noerror|sync|fsync|swab]"
        "\n\t[iflag=skip_bytes|count_bytes|fullblock|direct] "
        "[oflag=seek_bytes|append|direct]\n"
        "\nCopy a file with converting and formatting\n"
        "\n\tif=FILE\tRead from FILE instead of stdin"
        "\n\tof=FILE\tWrite to FILE instead of stdout"
        "\n\tbs=N\tRead and write N bytes at a time"
        "\n\tibs=N\tRead N bytes at a time"
        "\n\tobs=N\tWrite N bytes at a time"
        "\n\tcount=N\tCopy only N input blocks"
        "\n\tskip=N\tSkip N input blocks"
        "\n\tseek=N\tSkip N output blocks"
        "\n\tconv=notrunc\tDon't truncate output file"
        "\n\tconv=noerror\tContinue after read errors"
        "\n\tconv=sync\tPad blocks with zeros"
        "\n\tconv=fsync\tPhysically write data out before finishing"
        "\n\tconv=swab\tSwap every pair of bytes"
        "\n\tiflag=skip_bytes\tskip=N is in bytes"
        "\n\tiflag=count_bytes\tcount=N is in bytes"
        "\n\tiflag=fullblock\tRead full blocks"
        "\n\tiflag=direct\tO_DIRECT input"
        "\n\toflag=seek_bytes\tseek=N is in bytes"
        "\n\toflag=append\tOpen output in append mode"
        "\n\toflag=direct\tO_DIRECT output\n"
        "\nN may be suffixed by c (1), w (2), b (512), kB (1000), k (1024), MB, M, GB, G\n"
        "\nSIGUSR1 prints the statistics"),  // 20
    APPLET("deluser", applet_not_built, FORK, "[--remove-home] USER\n\nDelete USER from the system\n"
        "\n\t--remove-home\tRemove the user's home directory"),  // 21
    APPLET("df", applet_not_built, FORK, "[-PkmhT] [-t TYPE] [FILESYSTEM]...\n"
        "\nPrint filesystem usage statistics\n"
        "\n\t-P\tPOSIX output format"
        "\n\t-k\t1024-byte blocks (default)"
        "\n\t-m\t1M-byte blocks"
        "\n\t-h\tHuman readable (e.g. 1K 243M 2G)"
        "\n\t-T\tPrint filesystem type"
        "\n\t-t TYPE\tPrint only mounts of this type"),  // 22
    APPLET("dirname", dirname_main, IN_PROC, "FILENAME\n\nStrip non-directory suffix from FILENAME"),  // 23
    APPLET("dmesg", applet_not_built, 0, "[-cr] [-n LEVEL] [-s SIZE]\n"
        "\nPrint or control the kernel ring buffer\n"
        "\n\t-c\tClear ring buffer after printing"
        "\n\t-n LEVEL\tSet console logging level"
        "\n\t-s SIZE\tBuffer size"
        "\n\t-r\tPrint raw message buffer"),  // 24
    APPLET("du", du_main, 0, "[-aHLclsxhmkb] [-d N] [FILE]...\n"
        "\nSummarize disk space used for FILEs (or directories)\n"
        "\n\t-a\tShow file sizes too"
        "\n\t-L\tFollow all symlinks"
        "\n\t-H\tFollow symlinks on command line"
        "\n\t-d N\tLimit output to directories (and files with -a) of depth N or less"
        "\n\t-c\tShow grand total"
        "\n\t-l\tCount sizes many times if hard linked"
        "\n\t-s\tDisplay only a total for each argument"
        "\n\t-x\tSkip directories on different filesystems"
        "\n\t-h\tSizes in human readable format (e.g., 1K 243M 2G)"
        "\n\t-m\tSizes in megabytes"
        "\n\t-k\tSizes in kilobytes (default)"
        "\n\t-b\tApparent sizes in bytes"),  // 25
    APPLET("echo", echo_main, IN_PROC, "[-neE] [ARG]...\n\nPrint the specified ARGs to stdout\n"
        "\n\t-n\tSuppress trailing newline"
        "\n\t-e\tInterpret backslash escapes (i.e., \\t=tab)"
        "\n\t-E\tDon't interpret backslash escapes (default)"),  // 26
    APPLET("egrep", grep_main, 0, NO_HELP),  // 27
    APPLET("env", env_main, FORK, "[-i0] [-u NAME]... [-] [NAME=VALUE]... [PROG ARGS]\n"
        "\nPrint current environment or run PROG after setting up environment\n"
        "\n\t-,-i\tStart with an empty environment"
        "\n\t-0\tNUL terminated output"
        "\n\t-u NAME\tRemove variable from environment"),  // 28
    APPLET("expr", expr_main, FORK, "EXPRESSION\n\nPrint the value of EXPRESSION to stdout\n"
        "\nEXPRESSION may be:"
        "\n\tARG1 | ARG2\tARG1 if it is neither null nor 0, otherwise ARG2"
        "\n\tARG1 & ARG2\tARG1 if neither argument is null or 0, otherwise 0"
        "\n\tARG1 < ARG2\tComparison, also <=, =, ==, !=, >=, >"
        "\n\tARG1 + ARG2\tArithmetic, also -, *, /, %"
        "\n\tSTRING : REGEX\tAnchored pattern match of REGEX in STRING"
        "\n\tmatch STRING REGEX\tSame as STRING : REGEX"
        "\n\tsubstr STRING POS LEN\tSubstring of STRING, POS counted from 1"
        "\n\tindex STRING CHARS\tIndex in STRING where any CHARS is found, or 0"
        "\n\tlength STRING\tLength of STRING"
        "\n\tquote TOKEN\tInterpret TOKEN as a string"
        "\n\t( EXPRESSION )\tValue of EXPRESSION"),  // 29
    APPLET("false", false_main, IN_PROC, NO_HELP),  // 30
    APPLET("fgrep", grep_main, 0, NO_HELP),  // 31
    APPLET("find", find_main, FORK, "[-HL] [PATH]... [EXPRESSION]\n"
        "\nSearch for files and perform actions on them\n"
        "\n\t-H\tFollow symlinks on command line"
        "\n\t-L,-follow\tFollow all symlinks"
        "\n\t-xdev\tDon't descend directories on other filesystems"
        "\n\t-depth\tAct on directory contents before the directory"
        "\n\t-maxdepth N\tDescend at most N levels"
        "\n\t-mindepth N\tDon't act on the first N levels"
        "\n\t-name PATTERN\tMatch file name (without directory) to PATTERN"
        "\n\t-iname PATTERN\tCase insensitive -name"
        "\n\t-path PATTERN\tMatch path to PATTERN"
        "\n\t-ipath PATTERN\tCase insensitive -path"
        "\n\t-regex PATTERN\tMatch path to regex PATTERN"
        "\n\t-type X\tFile type is X (one of: f,d,l,b,c,p,s)"
        "\n\t-perm [-/]MODE\tPermissions are MODE (-MODE: all bits set, /MODE: any bit set)"
        "\n\t-mtime [+-]N\tmtime is more than (+N), less than (-N) or exactly N days ago"
        "\n\t-mmin [+-]N\tSame as -mtime, in minutes"
        "\n\t-newer FILE\tmtime is more recent than FILE's"
        "\n\t-user NAME/ID\tFile is owned by given user"
        "\n\t-group NAME/ID\tFile is owned by given group"
        "\n\t-size [+-]N[bckw]\tSize in 512-byte blocks, or c: bytes, k: KiB, w: 2-byte words"
        "\n\t-prune\tDon't descend into the current directory"
        "\n\t-print\tPrint file name (default action)"
        "\n\t-print0\tPrint file name, NUL terminated"
        "\n\t-exec CMD ARG ;\tRun CMD with {} replaced by file name; true if CMD exits 0"
        "\n\t( EXPR )\tGroup an expression"
        "\n\t! EXPR\tTrue if EXPR is false"
        "\n\tEXPR1 -o EXPR2\tOr"
        "\n\tEXPR1 -a EXPR2\tAnd (implied)"),  // 32
    APPLET("flock", applet_not_built, 0, "[-sxun] FD | { FILE [-c] PROG ARGS }\n"
        "\n[Un]lock file descriptor, or lock FILE and run PROG\n"
        "\n\t-s\tShared lock"
        "\n\t-x\tExclusive lock (default)"
        "\n\t-u\tUnlock FD"
        "\n\t-n\tFail rather than wait"
        "\n\t-c CMD\tRun CMD through the shell"),  // 33
    APPLET("free", applet_not_built, IN_PROC, "\n\nDisplay free and used memory"),  // 34
    APPLET("fsync", fsync_main, IN_PROC, "[-d] FILE...\n"
        "\nWrite all buffered blocks in FILEs to disk\n"
        "\n\t-d\tAvoid syncing metadata"),  // 35
    APPLET("grep", grep_main, 0, "[-HhnlLoqvsrRiwFExc] [-m N] [-A|B|C N] { PATTERN | -e PATTERN... | -f FILE... } "
        "[FILE]...\n"
        "\nSearch for PATTERN in FILEs (or stdin)\n"
        "\n\t-H\tAdd 'filename:' prefix"
        "\n\t-h\tDo not add 'filename:' prefix"
        "\n\t-n\tAdd 'line_no:' prefix"
        "\n\t-l\tShow only names of files that match"
        "\n\t-L\tShow only names of files that don't match"
        "\n\t-c\tShow only count of matching lines"
        "\n\t-o\tShow only the matching part of line"
        "\n\t-q\tQuiet. Return 0 if PATTERN is found, 1 otherwise"
        "\n\t-v\tSelect non-matching lines"
        "\n\t-s\tSuppress open and read errors"
        "\n\t-r\tRecurse"
        "\n\t-R\tRecurse and dereference symlinks"
        "\n\t-i\tIgnore case"
        "\n\t-w\tMatch whole words only"
        "\n\t-x\tMatch whole lines only"
        "\n\t-F\tPATTERN is a literal (not regexp)"
        "\n\t-E\tPATTERN is an extended regexp"
        "\n\t-m N\tMatch up to N times per file"
        "\n\t-A N\tPrint N lines of trailing context"
        "\n\t-B N\tPrint N lines of leading context"
        "\n\t-C N\tSame as '-A N -B N'"
        "\n\t-e PTRN\tPattern to match"
        "\n\t-f FILE\tRead patterns from FILE"),  // 36
    APPLET("gunzip", gunzip_main, 0, "[-cfkt] [FILE]...\n\nDecompress FILEs (or stdin)\n"
        "\n\t-c\tWrite to stdout"
        "\n\t-f\tForce"
        "\n\t-k\tKeep input files"
        "\n\t-t\tTest integrity"),  // 37
    APPLET("gzip", gzip_main, 0, "[-cfkdt] [FILE]...\n\nCompress FILEs (or stdin)\n"
        "\n\t-c\tWrite to stdout"
        "\n\t-d\tDecompress"
        "\n\t-t\tTest integrity"
        "\n\t-f\tForce"
        "\n\t-k\tKeep input files"),  // 38
    APPLET("halt", applet_not_built, 0, "[-d DELAY] [-nf]\n\nHalt the system\n"
        "\n\t-d DELAY\tWait DELAY seconds first"
        "\n\t-n\tDon't sync"
        "\n\t-f\tForce (don't go through init)"),  // 39
    APPLET("head", head_main, FORK, "[-n N[bkm]] [-c N[bkm]] [-qv] [FILE]...\n"
        "\nPrint first 10 lines of FILEs (or stdin)\n"
        "\n\t-n N\tPrint first N lines"
        "\n\t-n -N\tPrint all except N last lines"
        "\n\t-c N\tPrint first N bytes"
        "\n\t-c -N\tPrint all except N last bytes"
        "\n\t-q\tNever print headers"
        "\n\t-v\tAlways print headers\n\nN may have a suffix: b 512, k 1024, m 1048576"),  // 40
    APPLET("hexdump", hexdump_main, FORK, "[-bcdoxCv] [-e FMT] [-f FILE] [-n LEN] [-s OFFSET] [FILE]...\n"
        "\nDisplay FILEs (or stdin) in a user specified format\n"
        "\n\t-b\t1-byte octal display"
        "\n\t-c\t1-byte character display"
        "\n\t-d\t2-byte decimal display"
        "\n\t-o\t2-byte octal display"
        "\n\t-x\t2-byte hex display"
        "\n\t-C\tHex+ASCII, 16 bytes per line"
        "\n\t-e FMT\tFormat string"
        "\n\t-f FILE\tFormat strings from FILE"
        "\n\t-n LEN\tDisplay only LEN bytes of input"
        "\n\t-s OFFSET\tSkip OFFSET bytes"
        "\n\t-v\tDisplay all input data"),  // 41
    APPLET("hwclock", applet_not_built, 0, "[-r|-s|-w|-t] [-l|-u] [-f DEV]\n"
        "\nShow or set the hardware clock (RTC)\n"
        "\n\t-r,--show\tShow hardware clock time (default)"
        "\n\t-s,--hctosys\tSet system time from hardware clock"
        "\n\t-w,--systohc\tSet hardware clock from system time"
        "\n\t-t,--systz\tSet in-kernel timezone"
        "\n\t-u,--utc\tThe hardware clock is kept in UTC"
        "\n\t-l,--localtime\tThe hardware clock is kept in local time"
        "\n\t-f,--rtc DEV\tUse DEV (default /dev/rtc, /dev/rtc0)"),  // 42
    APPLET("i2cdetect", applet_not_built, 0, "-l | -F I2CBUS | [-ya] [-q|-r] I2CBUS [FIRST LAST]\n"
        "\nDetect I2C chips\n"
        "\n\t-l\tList installed buses"
        "\n\t-F\tList functionalities of I2CBUS"
        "\n\t-y\tDisable interactive mode"
        "\n\t-a\tForce scanning of non-regular addresses"
        "\n\t-q\tProbe with SMBus quick write commands"
        "\n\t-r\tProbe with SMBus receive byte commands"
        "\n\tFIRST LAST\tProbing range (hex, default 0x03 0x77)"),  // 43
    APPLET("id", id_main, FORK, "[-Ggunr] [USER]\n"
        "\nPrint information about USER or the current user\n"
        "\n\t-u\tUser ID"
        "\n\t-g\tGroup ID"
        "\n\t-G\tSupplementary group IDs"
        "\n\t-n\tPrint names instead of numbers"
        "\n\t-r\tPrint real ID instead of effective ID"),  // 44
    APPLET("ifconfig", applet_not_built, 0, "[-a] [IFACE] [ADDRESS]"
        "\n\t[add ADDR[/LEN]] [del ADDR[/LEN]] [[-]broadcast [ADDR]] [[-]pointopoint [ADDR]]"
        "\n\t[netmask ADDR] [dstaddr ADDR] [hw ether MAC] [metric N] [mtu N] [txqueuelen N]"
        "\n\t[[-]trailers] [[-]arp] [[-]allmulti] [[-]multicast] [[-]promisc] [[-]dynamic] "
        "[up|down]\n"
        "\nConfigure a network interface\n"
        "\n\t-a\tShow all interfaces, not only those that are up"),  // 45
    APPLET("ip", applet_not_built, FORK, "[OPTIONS] address|route|link|neigh|rule [ARGS]\n"
        "\nOPTIONS := -f[amily] inet|inet6|link | -o[neline]\n"
        "\nip addr add|del IFADDR dev IFACE | show|flush [dev IFACE] [to PREFIX]"
        "\nip route list|flush|add|del|change|append|replace|test ROUTE"
        "\nip link set IFACE [up|down] [arp on|off] [multicast on|off]"
        "\n    [promisc on|off] [mtu NUM] [name NAME] [qlen NUM] [address MAC]"
        "\n    [master IFACE | nomaster] [netns PID]"
        "\nip neigh show|flush [to PREFIX] [dev DEV] [nud STATE]"
        "\nip rule [list] | add|del SELECTOR ACTION"),  // 46
    APPLET("kill", kill_main, IN_PROC, "[-l] [-SIG] PID...\n"
        "\nSend a signal (default: TERM) to given PIDs"),  // 47
    APPLET("killall", kill_main, IN_PROC, "[-lq] [-SIG] PROCESS_NAME...\n"
        "\nSend a signal (default: TERM) to given processes\n"
        "\n\t-q\tDon't complain if no processes were killed"),  // 48
    APPLET("less", applet_not_built, 0, "[-EFN~] [FILE]...\n"
        "\nView FILE (or stdin) one screenful at a time\n"
        "\n\t-E\tQuit once the end of a file is reached"
        "\n\t-F\tQuit if entire file fits on first screen"
        "\n\t-N\tPrefix line number to each line"
        "\n\t-~\tSuppress ~s displayed past EOF"),  // 49
    APPLET("ln", ln_main, FORK, "[-sfnbTv] [-S SUF] TARGET... LINK|DIR\n"
        "\nCreate a link LINK or DIR/TARGET to the specified TARGET(s)\n"
        "\n\t-s\tMake symlinks instead of hardlinks"
        "\n\t-f\tRemove existing destinations"
        "\n\t-n\tDon't dereference symlinks - treat like normal file"
        "\n\t-b\tMake a backup of the target (if exists) before link operation"
        "\n\t-S SUF\tUse suffix instead of ~ when making backup files"
        "\n\t-T\tTreat LINK as a file, not DIR"
        "\n\t-v\tVerbose"),  // 50
    APPLET("lock", applet_not_built, 0, NO_HELP),  // 51
    APPLET("logger", applet_not_built, 0, "[-s] [-t TAG] [-p PRIO] [MESSAGE]\n"
        "\nWrite MESSAGE (or stdin) to syslog\n"
        "\n\t-s\tLog to stderr as well as the system log"
        "\n\t-t TAG\tLog using the specified tag (defaults to user name)"
        "\n\t-p PRIO\tPriority (number or FACILITY.LEVEL pair)"),  // 52
    APPLET("login", applet_not_built, 0, "[-p] [-h HOST] [-P PORT] [-f USER] [USER]\n"
        "\nBegin a new session on the system\n"
        "\n\t-f USER\tDon't authenticate (user already authenticated)"
        "\n\t-h HOST\tHost user came from (for network logins)"
        "\n\t-P PORT\tPort user came from (for network logins)"
        "\n\t-p\tPreserve environment"),  // 53
    APPLET("ls", ls_main, FORK, "[-1AaCxdLHRFplinshrSXvctu] [-w WIDTH] [FILE]...\n"
        "\nList directory contents\n"
        "\n\t-1\tOne column output"
        "\n\t-a\tInclude names starting with ."
        "\n\t-A\tLike -a, but exclude . and .."
        "\n\t-C\tList by columns"
        "\n\t-x\tList by lines"
        "\n\t-d\tList directory names, not contents"
        "\n\t-L\tFollow symlinks"
        "\n\t-H\tFollow symlinks on command line"
        "\n\t-R\tRecurse"
        "\n\t-p\tAppend / to directory names"
        "\n\t-F\tAppend indicator (one of */=@|) to names"
        "\n\t-l\tLong format"
        "\n\t-i\tList inode numbers"
        "\n\t-n\tList numeric UIDs and GIDs instead of names"
        "\n\t-s\tList allocated blocks"
        "\n\t--full-time\tList full date and time"
        "\n\t-h\tHuman readable sizes (1K 243M 2G)"
        "\n\t--group-directories-first\tList directories before files"
        "\n\t-S\tSort by size"
        "\n\t-X\tSort by extension"
        "\n\t-v\tSort by version"
        "\n\t-t\tSort by mtime"
        "\n\t-tc\tSort by ctime"
        "\n\t-tu\tSort by atime"
        "\n\t-r\tReverse sort order"
        "\n\t-w N\tFormat N columns wide"
        "\n\t--color[={always,never,auto}]\tControl coloring"),  // 54
    APPLET("md5sum", md5sum_main, FORK, "[-c[sw]] [FILE]...\n\nPrint or check MD5 checksums\n"
        "\n\t-c\tCheck sums against list in FILEs"
        "\n\t-s\tDon't output anything, status code shows success"
        "\n\t-w\tWarn about improperly formatted checksum lines"),  // 55
    APPLET("mkdir", mkdir_main, IN_PROC, "[-m MODE] [-p] DIRECTORY...\n\nCreate DIRECTORY\n"
        "\n\t-m MODE\tMode"
        "\n\t-p\tNo error if exists; make parent directories as needed"),  // 56
    APPLET("mkfifo", mkfifo_main, FORK, "[-m MODE] NAME...\n\nCreate named pipe\n"
        "\n\t-m MODE\tMode (default a=rw)"),  // 57
    APPLET("mknod", mknod_main, FORK, "[-m MODE] NAME TYPE [MAJOR MINOR]\n"
        "\nCreate a special file (block, character, or pipe)\n"
        "\n\t-m MODE\tCreation mode (default a=rw)\n\nTYPE:"
        "\n\tb\tBlock device"
        "\n\tc or u\tCharacter device"
        "\n\tp\tNamed pipe (MAJOR MINOR must be omitted)"),  // 58
    APPLET("mkpasswd", applet_not_built, FORK, "[-P FD] [-m METHOD] [-S SALT] [PASSWORD] [SALT]\n"
        "\nCrypt PASSWORD using crypt(3)\n"
        "\n\t-P FD\tRead password from file descriptor FD"
        "\n\t-m,-a METHOD\tdes,md5,sha256/512 (default sha512)"
        "\n\t-S SALT\tUse SALT"),  // 59
    APPLET("mkswap", applet_not_built, 0, "[-L LBL] BLOCKDEV [KBYTES]\n"
        "\nPrepare BLOCKDEV to be used as swap partition\n"
        "\n\t-L LBL\tLabel"),  // 60
    APPLET("mktemp", mktemp_main, FORK, "[-dqtu] [-p DIR] [TEMPLATE]\n"
        "\nCreate a temporary file with name based on TEMPLATE and print its name\n"
        "\n\t-d\tMake directory, not file"
        "\n\t-q\tFail silently on errors"
        "\n\t-t\tPrepend base directory name to TEMPLATE"
        "\n\t-p DIR\tUse DIR as a base directory (implies -t)"
        "\n\t-u\tDo not create anything; print a name\n"
        "\nTEMPLATE must end with XXXXXX (default: -t tmp.XXXXXX)"
        "\nBase directory is: -p DIR, else $TMPDIR, else /tmp"),  // 61
    APPLET("mount", applet_not_built, 0, "[OPTIONS] [-o OPT] DEVICE NODE\n"
        "\nMount a filesystem; without DEVICE and NODE, list mounted filesystems\n"
        "\n\t-a\tMount all filesystems in /etc/fstab"
        "\n\t-i\tDon't run mount helper"
        "\n\t-r\tRead-only mount"
        "\n\t-w\tRead-write mount (default)"
        "\n\t-t FSTYPE[,...]\tFilesystem type(s)"
        "\n\t-O OPT\tMount only filesystems with option OPT (-a only)"
        "\n\t-o OPT\tMount options (ro, rw, remount, bind, move, noexec, nosuid, ...)"),  // 62
    APPLET("mv", mv_main, FORK, "[-finT] [-t DIR] SOURCE... DEST\n"
        "\nRename SOURCE to DEST, or move SOURCEs to DIR\n"
        "\n\t-f\tDon't prompt before overwriting"
        "\n\t-i\tInteractive, prompt before overwrite"
        "\n\t-n\tDon't overwrite an existing file"
        "\n\t-T\tRefuse to move if DEST is a directory"
        "\n\t-t DIR\tMove all SOURCEs into DIR"),  // 63
    APPLET("nc", applet_not_built, 0, "HOST PORT\n"
        "\nOpen a TCP connection to HOST:PORT and relay stdin and stdout over it"),  // 64
    APPLET("netmsg", applet_not_built, 0, NO_HELP),  // 65
    APPLET("netstat", applet_not_built, 0, "[-ral] [-tuwx] [-enWp]\n\nDisplay networking information\n"
        "\n\t-r\tRouting table"
        "\n\t-a\tAll sockets"
        "\n\t-l\tListening sockets"
        "\n\t-t\tTCP sockets"
        "\n\t-u\tUDP sockets"
        "\n\t-w\tRaw sockets"
        "\n\t-x\tUnix sockets"
        "\n\t-e\tOther/more information"
        "\n\t-n\tDon't resolve names"
        "\n\t-W\tWide display"
        "\n\t-p\tShow PID/program name for sockets"),  // 66
    APPLET("nice", applet_not_built, FORK, "[-n ADJUST] [PROG ARGS]\n"
        "\nChange scheduling priority, run PROG (without PROG: print the priority)\n"
        "\n\t-n ADJUST\tAdjust priority by ADJUST (default 10)"),  // 67
    APPLET("nslookup", applet_not_built, 0, "[-type=QUERY_TYPE] [-debug] HOST [DNS_SERVER]\n"
        "\nQuery DNS about HOST\n\nQUERY_TYPE: soa,ns,a,aaaa,cname,mx,txt,ptr,srv,any"),  // 68
    APPLET("ntpd", applet_not_built, 0, "[-dnqNw] [-S PROG] [-p PEER]...\n\nNTP client/server\n"
        "\n\t-d[d]\tVerbose"
        "\n\t-n\tRun in foreground"
        "\n\t-q\tQuit after clock is set"
        "\n\t-N\tRun at high priority"
        "\n\t-w\tDo not set time (only query peers), implies -n"
        "\n\t-S PROG\tRun PROG after stepping time, stratum change, and every 11 min"
        "\n\t-p PEER\tObtain time from PEER (may be repeated)"),  // 69
    APPLET("passwd", applet_not_built, 0, "[-a ALG] [-l] [-u] [-d] [USER]\n"
        "\nChange USER's password (default: current user)\n"
        "\n\t-a ALG\tdes,md5,sha256/512 (default sha512)"
        "\n\t-d\tSet password to ''"
        "\n\t-l\tLock (disable) account"
        "\n\t-u\tUnlock (enable) account"),  // 70
    APPLET("pgrep", applet_not_built, 0, "[-flanovx] [-s SID|-P PPID|PATTERN]\n"
        "\nDisplay process(es) selected by regex PATTERN\n"
        "\n\t-l\tShow command name too"
        "\n\t-a\tShow command line too"
        "\n\t-f\tMatch against entire command line"
        "\n\t-n\tShow only the last match"
        "\n\t-o\tShow only the first match"
        "\n\t-v\tNegate the match"
        "\n\t-x\tMatch whole name (not substring)"
        "\n\t-s SID\tMatch session ID (0 for current)"
        "\n\t-P PPID\tMatch parent process ID"),  // 71
    APPLET("pidof", applet_not_built, 0, "[NAME]...\n"
        "\nList PIDs of all processes with names that match NAMEs"),  // 72
    APPLET("ping", applet_not_built, 0, "[OPTIONS] HOST\n\nSend ICMP ECHO_REQUESTs to HOST\n"
        "\n\t-4,-6\tForce IP or IPv6 name resolution"
        "\n\t-c CNT\tSend only CNT pings"
        "\n\t-s SIZE\tSend SIZE data bytes in packets (default 56)"
        "\n\t-i SECS\tInterval between pings (default 1)"
        "\n\t-A\tPing as soon as a reply is received"
        "\n\t-t TTL\tSet TTL"
        "\n\t-I IFACE/IP\tSource interface or IP address"
        "\n\t-W SEC\tWait for a reply after the last ping (default 10)"
        "\n\t-w SEC\tExit after SEC seconds"
        "\n\t-p HEXBYTE\tPayload pattern byte"
        "\n\t-q\tQuiet, only display output at start and finish"
        "\n\t-v\tVerbose"),  // 73
    APPLET("ping6", applet_not_built, 0, "[OPTIONS] HOST\n\nSend ICMPv6 ECHO_REQUESTs to HOST\n"
        "\n\t-c CNT\tSend only CNT pings"
        "\n\t-s SIZE\tSend SIZE data bytes in packets (default 56)"
        "\n\t-i SECS\tInterval between pings (default 1)"
        "\n\t-A\tPing as soon as a reply is received"
        "\n\t-t TTL\tSet TTL"
        "\n\t-I IFACE/IP\tSource interface or IP address"
        "\n\t-W SEC\tWait for a reply after the last ping (default 10)"
        "\n\t-w SEC\tExit after SEC seconds"
        "\n\t-p HEXBYTE\tPayload pattern byte"
        "\n\t-q\tQuiet, only display output at start and finish"
        "\n\t-v\tVerbose"),  // 74
    APPLET("pivot_root", applet_not_built, IN_PROC, "NEW_ROOT PUT_OLD\n"
        "\nMove the current root file system to PUT_OLD and make NEW_ROOT the new root"),  // 75
    APPLET("poweroff", applet_not_built, 0, "[-d DELAY] [-nf]\n\nHalt and shut off power\n"
        "\n\t-d DELAY\tWait DELAY seconds first"
        "\n\t-n\tDon't sync"
        "\n\t-f\tForce (don't go through init)"),  // 76
    APPLET("printf", printf_main, IN_PROC, "FORMAT [ARG]...\n"
        "\nFormat and print ARG(s) according to FORMAT (a-la C printf)"),  // 77
    APPLET("ps", applet_not_built, FORK, "\n\nShow list of processes\n"
        "\n\tw\tWide output"),  // 78
    APPLET("pwage", applet_not_built, 0, "[-cnxwde] [USER]\n"
        "\nShow password ageing information of USER (default: current user)\n"
        "\n\t-c\tLast password change"
        "\n\t-n\tMinimum days between password changes"
        "\n\t-x\tMaximum days password is valid"
        "\n\t-w\tDays of warning before password expires"
        "\n\t-d\tDays after expiry until the account is disabled"
        "\n\t-e\tDate when the account expires"),  // 79
    APPLET("pwd", pwd_main, IN_PROC, "\n"
        "\nPrint the full filename of the current working directory"),  // 80
    APPLET("readlink", readlink_main, IN_PROC, "[-fnv] FILE\n\nDisplay the value of a symlink\n"
        "\n\t-f\tCanonicalize by following all symlinks"
        "\n\t-n\tDon't add newline"
        "\n\t-v\tVerbose"),  // 81
    APPLET("reboot", applet_not_built, 0, "[-d DELAY] [-nf]\n\nReboot the system\n"
        "\n\t-d DELAY\tWait DELAY seconds first"
        "\n\t-n\tDon't sync"
        "\n\t-f\tForce (don't go through init)"),  // 82
    APPLET("reset", reset_main, FORK, "\n\nReset the screen"),  // 83
    APPLET("rm", rm_main, FORK, "[-irf] FILE...\n\nRemove (unlink) FILEs\n"
        "\n\t-i\tAlways prompt before removing"
        "\n\t-f\tNever prompt"
        "\n\t-R,-r\tRecurse"),  // 84
    APPLET("rmdir", rmdir_main, IN_PROC, "[-p] DIRECTORY...\n\nRemove DIRECTORY if it is empty\n"
        "\n\t-p,--parents\tInclude parents"
        "\n\t--ignore-fail-on-non-empty\tSilently ignore non-empty directories"),  // 85
    APPLET("route", applet_not_built, 0, "[-ne] [-A inet[6]] [{add|del} [-net|-host] TARGET [netmask MASK]"
        "\n\t[gw GATEWAY] [metric N] [mss BYTES] [window BYTES] [reject] [IFACE]]\n"
        "\nShow or edit kernel routing tables\n"
        "\n\t-n\tDon't resolve names"
        "\n\t-e\tDisplay other/more information"
        "\n\t-A inet[6]\tSelect address family"),  // 86
    APPLET("sed", sed_main, 0, "[-i[SFX]] [-nrE] [-f FILE]... [-e CMD]... [FILE]..."
        "\nor: sed [-i[SFX]] [-nrE] CMD [FILE]...\n\nRun sed commands on FILEs (or stdin)\n"
        "\n\t-e CMD\tAdd CMD to sed commands to be executed"
        "\n\t-f FILE\tAdd FILE contents to sed commands to be executed"
        "\n\t-i[SFX]\tEdit files in-place (backup with SFX)"
        "\n\t-n\tSuppress automatic printing of pattern space"
        "\n\t-r,-E\tUse extended regex syntax"),  // 87
    APPLET("sendmail", applet_not_built, 0, "[-tv] [-f SENDER] [-o OPTS] [-i] [-w SECS] [-H 'PROG ARGS' | -S HOST[:PORT]] "
        "[-a...]... [RECIPIENT]...\n"
        "\nRead email from stdin and send it\n"
        "\n\t-t\tRead additional recipients from message headers (To:, Cc:, Bcc:)"
        "\n\t-f SENDER\tEnvelope sender for MAIL FROM (may be empty)"
        "\n\t-w SECS\tNetwork timeout"
        "\n\t-H 'PROG ARGS'\tRun connection helper through sh -c"
        "\n\t-S HOST[:PORT]\tServer (default $SMTPHOST or 127.0.0.1)"
        "\n\t-auUSER\tUsername for AUTH"
        "\n\t-apPASS\tPassword for AUTH"
        "\n\t-amMETHOD\tAUTH method: LOGIN (default) or PLAIN"
        "\n\t-v\tVerbose"),  // 88
    APPLET("seq", seq_main, FORK, "[-w] [-s SEP] [FIRST [INC]] LAST\n"
        "\nPrint numbers from FIRST to LAST in steps of INC (both default to 1)\n"
        "\n\t-w\tPad numbers to equal width with leading zeros"
        "\n\t-s SEP\tString separator"),  // 89
    APPLET("sh", sh_main, 0, SHELL_HELP),  // 90
    APPLET("sha256sum", md5sum_main, FORK, "[-c[sw]] [FILE]...\n\nPrint or check SHA256 checksums\n"
        "\n\t-c\tCheck sums against list in FILEs"
        "\n\t-s\tDon't output anything, status code shows success"
        "\n\t-w\tWarn about improperly formatted checksum lines"),  // 91
    APPLET("sleep", sleep_main, 0, "N[SUFFIX]...\n"
        "\nPause for the total of the times N (inf: forever); SUFFIX: s (default), m, h, d"),  // 92
    APPLET("sort", sort_main, FORK, "[-nrsuVzbcdfimS] [-o FILE] [-T DIR] [-t CHAR] [-k POS1[,POS2]]... [FILE]...\n"
        "\nSort lines of FILEs (or stdin)\n"
        "\n\t-n\tSort numbers"
        "\n\t-V\tSort version"
        "\n\t-r\tReverse sort order"
        "\n\t-s\tStable (don't sort ties alphabetically)"
        "\n\t-u\tSuppress duplicate lines"
        "\n\t-z\tLines end with NUL"
        "\n\t-b\tIgnore leading blanks"
        "\n\t-c\tCheck whether input is sorted"
        "\n\t-d\tDictionary order (blank or alphanumeric only)"
        "\n\t-f\tIgnore case"
        "\n\t-i\tIgnore unprintable characters"
        "\n\t-m\tMerge sorted files"
        "\n\t-o FILE\tOutput to FILE (may be an input)"
        "\n\t-t CHAR\tField separator"
        "\n\t-k N[,M]\tSort by Nth field (characters and flags: F[.C][bdfinrV])"
        "\n\t-S,-T\tIgnored"),  // 93
    APPLET("start-stop-daemon", applet_not_built, 0, "-S|-K [OPTIONS] [-- ARGS...]\n"
        "\nStart a program unless it runs (-S), or signal matching processes (-K)\n"
        "\n\t-S\tStart PROG unless a matching process is found"
        "\n\t-K\tSignal all matching processes"
        "\n\t-x PROG\tProgram to start; match processes running it"
        "\n\t-a NAME\tProgram to start (without -x), or its argv[0]"
        "\n\t-n NAME\tMatch processes by name"
        "\n\t-u USER\tMatch processes by owner"
        "\n\t-p FILE\tMatch the process with the PID in FILE"
        "\n\t-b\tRun in background (-S)"
        "\n\t-m\tWrite PID to the -p FILE (-S)"
        "\n\t-c USER[:GRP]\tChange to user/group (-S)"
        "\n\t-s SIG\tSignal to send (default TERM) (-K)"
        "\n\t-t\tTest only: send signal 0 (-K)"
        "\n\t-q\tQuiet"),  // 94
    APPLET("strings", strings_main, 0, "[-fo] [-t o|d|x] [-n LEN] [FILE]...\n"
        "\nDisplay printable strings in a binary file\n"
        "\n\t-f\tPrecede strings with filenames"
        "\n\t-o\tPrecede strings with octal offsets"
        "\n\t-t o|d|x\tPrecede strings with offsets in base 8/10/16"
        "\n\t-n LEN\tAt least LEN characters form a string (default 4)"),  // 95
    APPLET("swapoff", applet_not_built, 0, "[-a] [DEVICE]...\n\nStop swapping on DEVICE\n"
        "\n\t-a\tStop swapping on all swap devices"),  // 96
    APPLET("swapon", applet_not_built, 0, "[-a] [-e] [-d[POL]] [-p PRI] [DEVICE]...\n"
        "\nStart swapping on DEVICE\n"
        "\n\t-a\tStart swapping on all swap devices in /etc/fstab"
        "\n\t-d[POL]\tDiscard blocks (POL: once or pages)"
        "\n\t-e\tSilently skip devices that do not exist"
        "\n\t-p PRI\tSet swap device priority"),  // 97
    APPLET("switch_root", applet_not_built, 0, "[-c CONSOLE_DEV] NEW_ROOT NEW_INIT [ARGS]\n"
        "\nDelete the initramfs, move NEW_ROOT to / and run NEW_INIT (as PID 1)\n"
        "\n\t-c DEV\tReopen stdin, stdout and stderr on DEV"),  // 98
    APPLET("sync", sync_main, IN_PROC, "\n\nWrite all buffered blocks to disk"),  // 99
    APPLET("sysctl", applet_not_built, FORK, "[-enq] { -a | -p [FILE]... | [-w] [KEY[=VALUE]]... }\n"
        "\nShow/set kernel parameters\n"
        "\n\t-e\tDon't warn about unknown keys"
        "\n\t-n\tDon't show key names"
        "\n\t-q\tDon't show values when setting"
        "\n\t-a\tShow all values"
        "\n\t-p\tSet values from FILEs (default /etc/sysctl.conf)"
        "\n\t-w\tSet values"),  // 100
    APPLET("tail", tail_main, 0, "[-fFqv] [-n N] [-c N] [-s SECONDS] [FILE]...\n"
        "\nPrint last 10 lines of FILEs (or stdin)\n"
        "\n\t-f\tPrint data as file grows"
        "\n\t-F\tSame as -f, but follow files that are replaced"
        "\n\t-s SECONDS\tWait SECONDS between reads with -f"
        "\n\t-n N\tPrint last N lines"
        "\n\t-n +N\tStart on Nth line and print the rest"
        "\n\t-c [+]N\tPrint last N bytes (or from byte N on)"
        "\n\t-q\tNever print headers"
        "\n\t-v\tAlways print headers\n\nN may have a suffix: b 512, k 1024, m 1048576"),  // 101
    APPLET("tar", tar_main, 0, "-c|-x|-t [-zahvokO] [-f TARFILE] [-C DIR] [-T FILE] [-X FILE] [FILE]...\n"
        "\nCreate, extract, or list files from a tar file\n"
        "\n\t-c\tCreate"
        "\n\t-x\tExtract"
        "\n\t-t\tList"
        "\n\t-f FILE\tName of TARFILE ('-' for stdin/out)"
        "\n\t-C DIR\tChange to DIR before operation"
        "\n\t-v\tVerbose"
        "\n\t-O\tExtract to stdout"
        "\n\t-o\tDon't restore user:group"
        "\n\t-k\tDon't replace existing files"
        "\n\t-z\t(De)compress using gzip"
        "\n\t-a\tCompress if TARFILE ends in gz"
        "\n\t-h\tFollow symlinks"
        "\n\t-T FILE\tFile with names to include"
        "\n\t-X FILE\tFile with glob patterns to exclude"),  // 102
    APPLET("tee", tee_main, 0, "[-ai] [FILE]...\n"
        "\nCopy stdin to each FILE, and also to stdout\n"
        "\n\t-a\tAppend to the given FILEs, don't overwrite"
        "\n\t-i\tIgnore interrupt signals (SIGINT)"),  // 103
    APPLET("test", test_main, IN_PROC, NO_HELP),  // 104
    APPLET("time", applet_not_built, 0, "[-vpa] [-f FMT] [-o FILE] PROG ARGS\n"
        "\nRun PROG, display resource usage when it exits\n"
        "\n\t-v\tVerbose"
        "\n\t-p\tPOSIX output format"
        "\n\t-f FMT\tCustom format"
        "\n\t-o FILE\tWrite result to FILE"
        "\n\t-a\tAppend (else overwrite)"),  // 105
    APPLET("top", applet_not_built, 0, "[-b] [-n COUNT] [-d SECONDS]\n"
        "\nShow a view of process activity in real time."
        "\nRead the status of all processes from /proc each SECONDS"
        "\nand show a screenful of them."),  // 106
    APPLET("touch", touch_main, IN_PROC, "[-cahm] [-d DATE] [-t DATE] [-r FILE] FILE...\n"
        "\nUpdate the last-modified date on the given FILE[s]\n"
        "\n\t-c\tDon't create files"
        "\n\t-h\tDon't follow links"
        "\n\t-a\tChange only atime"
        "\n\t-m\tChange only mtime"
        "\n\t-d DATE\tUse DATE (as date -d) instead of current time"
        "\n\t-t DATE\tSame as -d"
        "\n\t-r FILE\tUse FILE's date/time"),  // 107
    APPLET("tr", tr_main, 0, "[-cds] STRING1 [STRING2]\n"
        "\nTranslate, squeeze, or delete characters from stdin, writing to stdout\n"
        "\n\t-c,-C\tTake complement of STRING1"
        "\n\t-d\tDelete input characters coded STRING1"
        "\n\t-s\tSqueeze multiple output characters of STRING2 into one character"
        "\n\nSTRINGs may hold [:CLASS:], [=C=], [C*N] and the escapes \\\\ \\n \\t \\NNN"),  // 108
    APPLET("traceroute", applet_not_built, 0, "[-46nrv] [-f 1ST_TTL] [-m MAXTTL] [-q PROBES] [-p PORT]"
        "\n\t[-t TOS] [-w WAIT_SEC] [-s SRC_IP] [-i IFACE] [-z PAUSE_MSEC] HOST [BYTES]\n"
        "\nTrace the route to HOST\n"
        "\n\t-4,-6\tForce IP or IPv6 name resolution"
        "\n\t-n\tPrint numeric addresses"
        "\n\t-r\tBypass routing tables, send directly to HOST"
        "\n\t-v\tVerbose"
        "\n\t-f N\tFirst number of hops (default 1)"
        "\n\t-m N\tMax number of hops (default 30)"
        "\n\t-q N\tNumber of probes per hop (default 3)"
        "\n\t-p N\tBase UDP port number used in probes (default 33434)"
        "\n\t-s IP\tSource address (root only)"
        "\n\t-i IFACE\tSource interface"
        "\n\t-t N\tType-of-service in probe packets (default 0)"
        "\n\t-w SEC\tWait for a response (default 5)"
        "\n\t-z MSEC\tWait before each send"),  // 109
    APPLET("traceroute6", applet_not_built, 0, "[-nrv] [-f 1ST_TTL] [-m MAXTTL] [-q PROBES] [-p PORT]"
        "\n\t[-t TOS] [-w WAIT_SEC] [-s SRC_IP] [-i IFACE] [-z PAUSE_MSEC] HOST [BYTES]\n"
        "\nTrace the route to HOST\n"
        "\n\t-n\tPrint numeric addresses"
        "\n\t-r\tBypass routing tables, send directly to HOST"
        "\n\t-v\tVerbose"
        "\n\t-f N\tFirst number of hops (default 1)"
        "\n\t-m N\tMax number of hops (default 30)"
        "\n\t-q N\tNumber of probes per hop (default 3)"
        "\n\t-p N\tBase UDP port number used in probes (default 33434)"
        "\n\t-s IP\tSource address (root only)"
        "\n\t-i IFACE\tSource interface"
        "\n\t-t N\tType-of-service in probe packets (default 0)"
        "\n\t-w SEC\tWait for a response (default 5)"
        "\n\t-z MSEC\tWait before each send"),  // 110
    APPLET("true", true_main, IN_PROC, NO_HELP),  // 111
    APPLET("umount", applet_not_built, FORK, "[-rlfda] [-t FSTYPE] FILESYSTEM|DIRECTORY\n"
        "\nUnmount filesystems\n"
        "\n\t-a\tUnmount all filesystems"
        "\n\t-r\tRemount read-only if unmount fails"
        "\n\t-l\tLazy umount (detach filesystem)"
        "\n\t-f\tForce umount (i.e., unreachable NFS server)"
        "\n\t-d\tFree loop device if it has been used"
        "\n\t-t FSTYPE[,...]\tUnmount only these filesystem type(s)"),  // 112
    APPLET("uname", uname_main, IN_PROC, "[-amnrspvio]\n\nPrint system information\n"
        "\n\t-a\tPrint all"
        "\n\t-m\tMachine (hardware) type"
        "\n\t-n\tHostname"
        "\n\t-r\tKernel release"
        "\n\t-s\tKernel name (default)"
        "\n\t-p\tProcessor type"
        "\n\t-v\tKernel version"
        "\n\t-i\tHardware platform"
        "\n\t-o\tOS"),  // 113
    APPLET("uniq", uniq_main, 0, "[-cduiz] [-f N] [-s N] [-w N] [INPUT [OUTPUT]]\n"
        "\nDiscard duplicate adjacent lines\n"
        "\n\t-c\tPrefix lines by the number of occurrences"
        "\n\t-d\tOnly print duplicate lines"
        "\n\t-u\tOnly print unique lines"
        "\n\t-i\tIgnore case"
        "\n\t-z\tLines end with NUL"
        "\n\t-f N\tSkip first N fields"
        "\n\t-s N\tSkip first N chars (after any skipped fields)"
        "\n\t-w N\tCompare N characters in line"),  // 114
    APPLET("uptime", applet_not_built, FORK, "\n\nDisplay the time since the last boot\n"
        "\n\t-s\tSince when"),  // 115
    APPLET("usleep", usleep_main, IN_PROC, "N\n\nPause for N microseconds"),  // 116
    APPLET("vi", applet_not_built, 0, "[-c CMD] [-R] [-H] [FILE]...\n\nEdit FILE\n"
        "\n\t-c CMD\tInitial command to run ($EXINIT also available)"
        "\n\t-R\tRead-only"
        "\n\t-H\tList available features"),  // 117
    APPLET("viridi", applet_not_built, 0, "[-fbqRSnoCB] [-i IFACE] [-r IP] [-s PROG] [-p PIDFILE]"
        "\n\t[-V VENDOR] [-F NAME] [-x OPT:VAL]... [-O OPT]... [-t N] [-T SEC] [-A SEC]\n"
        "\nDHCP client: obtain and keep an IPv4 lease for IFACE\n"
        "\n\t-i,--interface IFACE\tInterface to use"
        "\n\t-p,--pidfile FILE\tCreate pidfile"
        "\n\t-s,--script PROG\tRun PROG at DHCP events (/usr/share/viridi/default.script)"
        "\n\t-B,--broadcast\tRequest broadcast replies"
        "\n\t-t,--retries N\tSend up to N discover packets (default 3; 0: forever)"
        "\n\t-T,--timeout SEC\tPause between packets (default 3)"
        "\n\t-A,--tryagain SEC\tWait if lease is not obtained (default 20)"
        "\n\t-n,--now\tExit if lease is not obtained"
        "\n\t-q,--quit\tExit after obtaining lease"
        "\n\t-R,--release\tRelease IP on exit"
        "\n\t-f,--foreground\tRun in foreground"
        "\n\t-b,--background\tBackground if lease is not obtained"
        "\n\t-S,--syslog\tLog to syslog too"
        "\n\t-r,--request IP\tRequest this IP address"
        "\n\t-o,--no-default-options\tDon't request any options (unless -O is given)"
        "\n\t-O,--request-option OPT\tRequest option OPT from server (cumulative)"
        "\n\t-x OPT:VAL\tInclude option OPT in sent packets (cumulative)"
        "\n\t-F,--fqdn NAME\tAsk server to update DNS mapping for NAME"
        "\n\t-V,--vendorclass VENDOR\tVendor identifier (empty: none)"
        "\n\t-C,--clientid-none\tDon't send client identifier"),  // 118
    APPLET("wc", wc_main, 0, "[-cmlwL] [FILE]...\n"
        "\nCount lines, words, and bytes for FILEs (or stdin)\n"
        "\n\t-c\tCount bytes"
        "\n\t-m\tCount characters"
        "\n\t-l\tCount newlines"
        "\n\t-w\tCount words"
        "\n\t-L\tPrint longest line length"),  // 119
    APPLET("which", which_main, IN_PROC, "[-a] COMMAND...\n\nLocate COMMAND\n"
        "\n\t-a\tShow all matches"),  // 120
    APPLET("xargs", xargs_main, FORK, "[OPTIONS] [PROG ARGS]\n"
        "\nRun PROG on every item given by stdin\n"
        "\n\t-0\tInput is separated by NULs"
        "\n\t-o\tReopen stdin as /dev/tty"
        "\n\t-r\tDon't run command if input is empty"
        "\n\t-t\tPrint the command on stderr before execution"
        "\n\t-p\tAsk user whether to run each command"
        "\n\t-E STR,-e[STR]\tSTR stops input processing"
        "\n\t-n N\tPass no more than N args to PROG"
        "\n\t-s N\tPass command line of no more than N bytes"),  // 121
    APPLET("yes", yes_main, FORK, "[STRING]...\n"
        "\nRepeatedly output a line with all specified STRING(s), or 'y'"),  // 122
    APPLET("zcat", gunzip_main, 0, "[FILE]...\n\nDecompress to stdout"),  // 123
};

#undef APPLET

namespace {

// Does the work of strcmp inside constant expressions, where the library function cannot be relied
// on. Both arguments must be non-null and end in NUL. The result is exactly -1, 0 or 1. For "ping"
// and "ping6" the first four bytes agree, then the NUL of the first meets '6', and the result is
// -1: a name sorts before any longer name that starts with it.
constexpr int byte_compare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Compared as unsigned char, as strcmp does. Where plain char is signed, a byte of 0x80 or
    // more would otherwise count as negative and sort before the ASCII letters, and the checked
    // order would differ from that of a strcmp search.
    unsigned char x = *a, y = *b;
    // This also covers strings of different length. The shorter one gives its NUL against a
    // non-zero byte, so the loop returns here and neither pointer moves past its terminator.
    if (x != y) return x < y ? -1 : 1;
    // The bytes are equal at this point, so testing one of them is enough: a NUL in x means both
    // strings ended together.
    if (!x) return 0;
  }
}

// Compares neighbours only, which is enough because the order is transitive: 124 rows need 123
// comparisons. Equal names fail as well as misplaced ones, since the test is >= 0 and not > 0, so
// a true result also means that no name occurs twice.
constexpr bool catalog_sorted() {
  // Starts at 1 because each step looks back at row i - 1. With i = 1 it compares "[" with "[[",
  // where the NUL of the first is less than the second '[' and the pair is in order.
  for (int i = 1; i < APPLET_COUNT; ++i)
    if (byte_compare(applet_table[i - 1].name, applet_table[i].name) >= 0) return false;
  return true;
}

// Scans from the top and returns the row number of an exact match; "echo" gives 26. It does not
// depend on the sort order, so a misplaced row is reported by the order check and does not confuse
// this one. As names are distinct once that check passes, the first match is the only one.
constexpr int catalog_index(const char* name) {
  for (int i = 0; i < APPLET_COUNT; ++i)
    if (byte_compare(applet_table[i].name, name) == 0) return i;
  // Not a row number, so a pinned applet that is renamed or removed makes its comparison with a
  // non-negative constant fail, and the build stops.
  return -1;
}

// Counts rows whose mode is exactly the given value; it does not test for bits. IN_PROC contains
// the FORK bit, so a mask test for FORK would give 64, the 24 IN_PROC rows plus the 40 FORK rows,
// where this gives 40.
constexpr int count_mode(uint8_t mode) {
  int n = 0;
  // The comparison binds tighter than +=, so each row adds its result, 1 for a match and 0
  // otherwise.
  for (const AppletRow& row : applet_table) n += row.run_mode == mode;
  return n;
}

// Holds the rule that the in-process bit comes together with the fork bit, so code that tests only
// FORK_WITHOUT_EXEC also finds every in-process row. Mode 0 and FORK rows pass because the first
// half of the condition is false for them. The first row that has only the in-process bit ends the
// scan with false.
constexpr bool in_process_implies_fork() {
  for (const AppletRow& row : applet_table)
    if ((row.run_mode & RUN_IN_PROCESS) && !(row.run_mode & FORK_WITHOUT_EXEC)) return false;
  return true;
}

// The lookup starts its scan at these names; the other fixed indices are the
// applets whose --help is an ordinary argument.
static_assert(catalog_sorted(), "the catalog must stay in strcmp order");
// The rows are 31, 62 and 93, which divide the 124 rows into four equal runs of 31. The constants
// are kept apart from the table, so a row inserted early moves all three: a new name between
// "brctl" and "cat" would put fgrep at 32, mount at 63 and sort at 94, and the build fails until
// the constants follow.
static_assert(catalog_index("fgrep") == APPLET_FGREP && catalog_index("mount") == APPLET_MOUNT &&
              catalog_index("sort") == APPLET_SORT);
// The rows are 104, 111, 26 and 30. These numbers stand for applets by position, so without this
// check a shifted table would still compile and the constants would silently mean their
// neighbours: one row added before "echo" would leave APPLET_ECHO pointing at "du". A name added
// after "true" does not disturb them.
static_assert(catalog_index("test") == APPLET_TEST && catalog_index("true") == APPLET_TRUE &&
              catalog_index("echo") == APPLET_ECHO && catalog_index("false") == APPLET_FALSE);
// Totals over the whole table, to be updated on purpose whenever a row is added, removed or given
// another mode. Turning one FORK row into mode 0 gives 39 and stops the build. A new row with mode
// 0 changes neither total. The check sees totals and not names, so when two rows exchange their
// modes the sums stay the same.
static_assert(count_mode(IN_PROC) == 24 && count_mode(FORK) == 40);
// Catches a row written with the bare in-process bit, which the two totals above could miss: such
// a mode equals neither IN_PROC nor FORK, so adding a row with it would leave both counts
// unchanged. The form without a message needs C++17.
static_assert(in_process_implies_fork());

}  // namespace

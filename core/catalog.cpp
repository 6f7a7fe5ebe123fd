// The applet catalog: one row per applet, in strcmp order, carrying the name,
// the entry function, the run-mode bits and the help text. Every other table
// (indices, run-mode bytes, help lookup) is derived from this one at compile time.
#include "catalog.h"

#include <string.h>

#include "vorbix/diag.h"

namespace {

// The help text of an applet that has none.
constexpr const char NO_HELP[] = "\x08";
constexpr uint8_t IN_PROC = RUN_IN_PROCESS | FORK_WITHOUT_EXEC;
constexpr uint8_t FORK = FORK_WITHOUT_EXEC;

int applet_not_built(int, char**) {
  die("not built yet");
}

}  // namespace

// Entry functions; an applet that is not built yet runs applet_not_built.
int adduser_main(int argc, char** argv);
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
int date_main(int argc, char** argv);
int dd_main(int argc, char** argv);
int deluser_main(int argc, char** argv);
int df_main(int argc, char** argv);
int dirname_main(int argc, char** argv);
int dmesg_main(int argc, char** argv);
int du_main(int argc, char** argv);
int echo_main(int argc, char** argv);
int env_main(int argc, char** argv);
int expr_main(int argc, char** argv);
int false_main(int argc, char** argv);
int find_main(int argc, char** argv);
int flock_main(int argc, char** argv);
int free_main(int argc, char** argv);
int fsync_main(int argc, char** argv);
int grep_main(int argc, char** argv);
int gunzip_main(int argc, char** argv);
int gzip_main(int argc, char** argv);
int halt_main(int argc, char** argv);
int head_main(int argc, char** argv);
int hexdump_main(int argc, char** argv);
int hwclock_main(int argc, char** argv);
int i2cdetect_main(int argc, char** argv);
int id_main(int argc, char** argv);
int ifconfig_main(int argc, char** argv);
int ip_main(int argc, char** argv);
int kill_main(int argc, char** argv);
int less_main(int argc, char** argv);
int ln_main(int argc, char** argv);
int lock_main(int argc, char** argv);
int logger_main(int argc, char** argv);
int login_main(int argc, char** argv);
int ls_main(int argc, char** argv);
int md5sum_main(int argc, char** argv);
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
int sed_main(int argc, char** argv);
int sendmail_main(int argc, char** argv);
int seq_main(int argc, char** argv);
int sh_main(int argc, char** argv);
int sleep_main(int argc, char** argv);
int sort_main(int argc, char** argv);
int start_stop_daemon_main(int argc, char** argv);
int strings_main(int argc, char** argv);
int swapon_main(int argc, char** argv);
int switch_root_main(int argc, char** argv);
int sync_main(int argc, char** argv);
int sysctl_main(int argc, char** argv);
int tail_main(int argc, char** argv);
int tar_main(int argc, char** argv);
int tee_main(int argc, char** argv);
int test_main(int argc, char** argv);
int time_main(int argc, char** argv);
int top_main(int argc, char** argv);
int touch_main(int argc, char** argv);
int tr_main(int argc, char** argv);
int traceroute_main(int argc, char** argv);
int traceroute6_main(int argc, char** argv);
int true_main(int argc, char** argv);
int umount_main(int argc, char** argv);
int uname_main(int argc, char** argv);
int uniq_main(int argc, char** argv);
int uptime_main(int argc, char** argv);
int usleep_main(int argc, char** argv);
int vi_main(int argc, char** argv);
int viridi_main(int argc, char** argv);
int wc_main(int argc, char** argv);
int which_main(int argc, char** argv);
int xargs_main(int argc, char** argv);
int yes_main(int argc, char** argv);

#define APPLET(name, entry, mode, help) {name, entry, mode, help}

constexpr AppletRow applet_table[APPLET_COUNT] = {
    APPLET("[", applet_not_built, IN_PROC, NO_HELP),  // 0
    APPLET("[[", applet_not_built, IN_PROC, NO_HELP),  // 1
    APPLET("adduser", applet_not_built, FORK, ""),  // 2
    APPLET("ash", applet_not_built, 0, ""),  // 3
    APPLET("awk", applet_not_built, FORK, ""),  // 4
    APPLET("basename", applet_not_built, IN_PROC, ""),  // 5
    APPLET("brctl", applet_not_built, FORK, ""),  // 6
    APPLET("cat", applet_not_built, 0, ""),  // 7
    APPLET("chgrp", applet_not_built, FORK, ""),  // 8
    APPLET("chmod", applet_not_built, FORK, ""),  // 9
    APPLET("chown", applet_not_built, FORK, ""),  // 10
    APPLET("chpasswd", applet_not_built, 0, ""),  // 11
    APPLET("chroot", applet_not_built, FORK, ""),  // 12
    APPLET("clear", clear_main, IN_PROC, ""),  // 13
    APPLET("cmp", applet_not_built, 0, ""),  // 14
    APPLET("cp", applet_not_built, FORK, ""),  // 15
    APPLET("crond", applet_not_built, 0, ""),  // 16
    APPLET("crontab", applet_not_built, 0, ""),  // 17
    APPLET("cut", applet_not_built, FORK, ""),  // 18
    APPLET("date", applet_not_built, FORK, ""),  // 19
    APPLET("dd", applet_not_built, FORK, ""),  // 20
    APPLET("deluser", applet_not_built, FORK, ""),  // 21
    APPLET("df", applet_not_built, FORK, ""),  // 22
    APPLET("dirname", applet_not_built, IN_PROC, ""),  // 23
    APPLET("dmesg", applet_not_built, 0, ""),  // 24
    APPLET("du", applet_not_built, 0, ""),  // 25
    APPLET("echo", applet_not_built, IN_PROC, ""),  // 26
    APPLET("egrep", applet_not_built, 0, NO_HELP),  // 27
    APPLET("env", applet_not_built, FORK, ""),  // 28
    APPLET("expr", applet_not_built, FORK, ""),  // 29
    APPLET("false", false_main, IN_PROC, NO_HELP),  // 30
    APPLET("fgrep", applet_not_built, 0, NO_HELP),  // 31
    APPLET("find", applet_not_built, FORK, ""),  // 32
    APPLET("flock", applet_not_built, 0, ""),  // 33
    APPLET("free", applet_not_built, IN_PROC, ""),  // 34
    APPLET("fsync", applet_not_built, IN_PROC, ""),  // 35
    APPLET("grep", applet_not_built, 0, ""),  // 36
    APPLET("gunzip", applet_not_built, 0, ""),  // 37
    APPLET("gzip", applet_not_built, 0, ""),  // 38
    APPLET("halt", applet_not_built, 0, ""),  // 39
    APPLET("head", applet_not_built, FORK, ""),  // 40
    APPLET("hexdump", applet_not_built, FORK, ""),  // 41
    APPLET("hwclock", applet_not_built, 0, ""),  // 42
    APPLET("i2cdetect", applet_not_built, 0, ""),  // 43
    APPLET("id", applet_not_built, FORK, ""),  // 44
    APPLET("ifconfig", applet_not_built, 0, ""),  // 45
    APPLET("ip", applet_not_built, FORK, ""),  // 46
    APPLET("kill", applet_not_built, IN_PROC, ""),  // 47
    APPLET("killall", applet_not_built, IN_PROC, ""),  // 48
    APPLET("less", applet_not_built, 0, ""),  // 49
    APPLET("ln", applet_not_built, FORK, ""),  // 50
    APPLET("lock", applet_not_built, 0, NO_HELP),  // 51
    APPLET("logger", applet_not_built, 0, ""),  // 52
    APPLET("login", applet_not_built, 0, ""),  // 53
    APPLET("ls", applet_not_built, FORK, ""),  // 54
    APPLET("md5sum", applet_not_built, FORK, ""),  // 55
    APPLET("mkdir", applet_not_built, IN_PROC, ""),  // 56
    APPLET("mkfifo", applet_not_built, FORK, ""),  // 57
    APPLET("mknod", applet_not_built, FORK, ""),  // 58
    APPLET("mkpasswd", applet_not_built, FORK, ""),  // 59
    APPLET("mkswap", applet_not_built, 0, ""),  // 60
    APPLET("mktemp", applet_not_built, FORK, ""),  // 61
    APPLET("mount", applet_not_built, 0, ""),  // 62
    APPLET("mv", applet_not_built, FORK, ""),  // 63
    APPLET("nc", applet_not_built, 0, ""),  // 64
    APPLET("netmsg", applet_not_built, 0, NO_HELP),  // 65
    APPLET("netstat", applet_not_built, 0, ""),  // 66
    APPLET("nice", applet_not_built, FORK, ""),  // 67
    APPLET("nslookup", applet_not_built, 0, ""),  // 68
    APPLET("ntpd", applet_not_built, 0, ""),  // 69
    APPLET("passwd", applet_not_built, 0, ""),  // 70
    APPLET("pgrep", applet_not_built, 0, ""),  // 71
    APPLET("pidof", applet_not_built, 0, ""),  // 72
    APPLET("ping", applet_not_built, 0, ""),  // 73
    APPLET("ping6", applet_not_built, 0, ""),  // 74
    APPLET("pivot_root", applet_not_built, IN_PROC, ""),  // 75
    APPLET("poweroff", applet_not_built, 0, ""),  // 76
    APPLET("printf", applet_not_built, IN_PROC, ""),  // 77
    APPLET("ps", applet_not_built, FORK, ""),  // 78
    APPLET("pwage", applet_not_built, 0, ""),  // 79
    APPLET("pwd", applet_not_built, IN_PROC, ""),  // 80
    APPLET("readlink", applet_not_built, IN_PROC, ""),  // 81
    APPLET("reboot", applet_not_built, 0, ""),  // 82
    APPLET("reset", applet_not_built, FORK, ""),  // 83
    APPLET("rm", applet_not_built, FORK, ""),  // 84
    APPLET("rmdir", applet_not_built, IN_PROC, ""),  // 85
    APPLET("route", applet_not_built, 0, ""),  // 86
    APPLET("sed", applet_not_built, 0, ""),  // 87
    APPLET("sendmail", applet_not_built, 0, ""),  // 88
    APPLET("seq", applet_not_built, FORK, ""),  // 89
    APPLET("sh", applet_not_built, 0, ""),  // 90
    APPLET("sha256sum", applet_not_built, FORK, ""),  // 91
    APPLET("sleep", applet_not_built, 0, ""),  // 92
    APPLET("sort", applet_not_built, FORK, ""),  // 93
    APPLET("start-stop-daemon", applet_not_built, 0, ""),  // 94
    APPLET("strings", applet_not_built, 0, ""),  // 95
    APPLET("swapoff", applet_not_built, 0, ""),  // 96
    APPLET("swapon", applet_not_built, 0, ""),  // 97
    APPLET("switch_root", applet_not_built, 0, ""),  // 98
    APPLET("sync", sync_main, IN_PROC, ""),  // 99
    APPLET("sysctl", applet_not_built, FORK, ""),  // 100
    APPLET("tail", applet_not_built, 0, ""),  // 101
    APPLET("tar", applet_not_built, 0, ""),  // 102
    APPLET("tee", applet_not_built, 0, ""),  // 103
    APPLET("test", applet_not_built, IN_PROC, NO_HELP),  // 104
    APPLET("time", applet_not_built, 0, ""),  // 105
    APPLET("top", applet_not_built, 0, ""),  // 106
    APPLET("touch", applet_not_built, IN_PROC, ""),  // 107
    APPLET("tr", applet_not_built, 0, ""),  // 108
    APPLET("traceroute", applet_not_built, 0, ""),  // 109
    APPLET("traceroute6", applet_not_built, 0, ""),  // 110
    APPLET("true", true_main, IN_PROC, NO_HELP),  // 111
    APPLET("umount", applet_not_built, FORK, ""),  // 112
    APPLET("uname", applet_not_built, IN_PROC, ""),  // 113
    APPLET("uniq", applet_not_built, 0, ""),  // 114
    APPLET("uptime", applet_not_built, FORK, ""),  // 115
    APPLET("usleep", applet_not_built, IN_PROC, ""),  // 116
    APPLET("vi", applet_not_built, 0, ""),  // 117
    APPLET("viridi", applet_not_built, 0, ""),  // 118
    APPLET("wc", applet_not_built, 0, ""),  // 119
    APPLET("which", applet_not_built, IN_PROC, ""),  // 120
    APPLET("xargs", applet_not_built, FORK, ""),  // 121
    APPLET("yes", yes_main, FORK, ""),  // 122
    APPLET("zcat", applet_not_built, 0, ""),  // 123
};

#undef APPLET

namespace {

constexpr int byte_compare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = *a, y = *b;
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

constexpr bool catalog_sorted() {
  for (int i = 1; i < APPLET_COUNT; ++i)
    if (byte_compare(applet_table[i - 1].name, applet_table[i].name) >= 0) return false;
  return true;
}

constexpr int catalog_index(const char* name) {
  for (int i = 0; i < APPLET_COUNT; ++i)
    if (byte_compare(applet_table[i].name, name) == 0) return i;
  return -1;
}

constexpr int count_mode(uint8_t mode) {
  int n = 0;
  for (const AppletRow& row : applet_table) n += row.run_mode == mode;
  return n;
}

constexpr bool in_process_implies_fork() {
  for (const AppletRow& row : applet_table)
    if ((row.run_mode & RUN_IN_PROCESS) && !(row.run_mode & FORK_WITHOUT_EXEC)) return false;
  return true;
}

// The lookup starts its scan at these names; the other fixed indices are the
// applets whose --help is an ordinary argument.
static_assert(catalog_sorted(), "the catalog must stay in strcmp order");
static_assert(catalog_index("fgrep") == APPLET_FGREP && catalog_index("mount") == APPLET_MOUNT &&
              catalog_index("sort") == APPLET_SORT);
static_assert(catalog_index("test") == APPLET_TEST && catalog_index("true") == APPLET_TRUE &&
              catalog_index("echo") == APPLET_ECHO && catalog_index("false") == APPLET_FALSE);
static_assert(count_mode(IN_PROC) == 24 && count_mode(FORK) == 40);
static_assert(in_process_implies_fork());

}  // namespace

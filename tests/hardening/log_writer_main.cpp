// log_writer file id count: appends count records to the log file through
// KpLog, in all three write operations, with messages of many lengths up to
// about a thousand characters. The tests run many of these at once.
#include <cstdlib>
#include <string>

#include "support/kp_log.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    KpLog log(argv[1], true);
    const int id = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int k = 0; k < count; ++k) {
        const std::string payload(1 + (k * 37 + id * 11) % 980,
                                  static_cast<char>('a' + (id + k) % 26));
        if (k % 7 == 0) {
            log.LogError("writer %d record %d %s\n", id, k, payload.c_str());
        } else if (k % 5 == 0) {
            log.LogLine(10, "writer %d record %d %s\n", id, k, payload.c_str());
        } else {
            log.LogLine("writer %d record %d %s\n", id, k, payload.c_str());
        }
    }
    return 0;
}

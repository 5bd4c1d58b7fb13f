/*
 * Checks that inTurnOnEachCpu splits a count of files into consecutive ranges, one for each CPU
 * the thread may use, and runs each range's work while on that CPU. It also checks that the
 * thread's CPU mask is the one it started with afterwards, including when the work throws.
 * NarrowedCpus pins the test thread to the first N allowed CPUs for one test function. Its
 * destructor restores the full mask, so a failing check, which returns early, still restores it.
 * The data-driven test records each range and the sched_getcpu reading inside the work, then
 * checks both against the narrowed CPU list.
 */
#include "CpuTurns.h"

#include <QTest>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sched.h>

using klw::bench::CpuTurns;
using klw::bench::inTurnOnEachCpu;

namespace {

// Reads the calling thread's mask; pid 0 means the calling thread. It aborts the whole run on
// failure, since every check compares against this mask.
cpu_set_t threadCpus()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        qFatal("sched_getaffinity failed");
    return cpus;
}

// Narrows the test's thread to the first CPUs it may use, and gives it all of them back at the
// end, also when a check fails.
class NarrowedCpus
{
public:
    explicit NarrowedCpus(int count) : m_all(threadCpus())
    {
        CPU_ZERO(&m_narrowed);
        // Takes the lowest-numbered allowed CPUs in ascending order and stops after count of them:
        // with allowed {1,4,6} and count 2, m_narrowed is {1,4} and m_cpus is [1,4].
        for (int cpu = 0; cpu < CPU_SETSIZE && int(m_cpus.size()) < count; ++cpu) {
            if (CPU_ISSET(cpu, &m_all)) {
                CPU_SET(cpu, &m_narrowed);
                m_cpus.push_back(cpu);
            }
        }
        // False when too few CPUs were found or narrowing failed; the tests then skip. The
        // destructor restores m_all either way.
        m_ok = int(m_cpus.size()) == count &&
               sched_setaffinity(0, sizeof m_narrowed, &m_narrowed) == 0;
    }
    ~NarrowedCpus() { sched_setaffinity(0, sizeof m_all, &m_all); }

    bool ok() const { return m_ok; }
    const std::vector<int>& cpus() const { return m_cpus; }
    bool isCurrent() const
    {
        const cpu_set_t now = threadCpus();
        return CPU_EQUAL(&now, &m_narrowed);
    }

private:
    cpu_set_t m_all;
    cpu_set_t m_narrowed;
    std::vector<int> m_cpus;
    bool m_ok = false;
};

} // namespace

class TestCpuTurns : public QObject
{
    Q_OBJECT

private slots:
    void everyFileOnceAShareOnEachCpu_data()
    {
        QTest::addColumn<int>("cpus");
        QTest::addColumn<int>("files");
        QTest::newRow("no files: nothing runs") << 2 << 0;
        QTest::newRow("fewer files than CPUs: no empty turn") << 3 << 2;
        QTest::newRow("halves") << 2 << 1000;
        QTest::newRow("an odd count: apart by one") << 2 << 1001;
        QTest::newRow("one CPU: all on it") << 1 << 1000;
        QTest::newRow("three CPUs") << 3 << 10000;
    }

    void everyFileOnceAShareOnEachCpu()
    {
        QFETCH(int, cpus);
        QFETCH(int, files);
        const NarrowedCpus narrowed(cpus);
        if (!narrowed.ok())
            QSKIP("the test may not run on that many CPUs");
        // allowedCpus must see the narrowed mask, or the split below would be over the wrong
        // count.
        QCOMPARE(int(klw::bench::allowedCpus()), cpus);

        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        std::vector<int> ranOn;
        inTurnOnEachCpu(std::size_t(files), [&](std::size_t first, std::size_t last) {
            ranges.emplace_back(first, last);
            ranOn.push_back(sched_getcpu());
        });

        // In order, without a gap or an overlap, one turn a CPU while there are files for it,
        // the turns apart by one file at most.
        QCOMPARE(int(ranges.size()), std::min(cpus, files));
        std::size_t next = 0;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            QCOMPARE(ranges[i].first, next);
            const std::size_t size = ranges[i].second - ranges[i].first;
            // Each range holds either the floor or the ceiling of files / cpus: 1001 files on 2
            // CPUs give 500 and 501.
            QVERIFY(size == std::size_t(files / cpus) || size == std::size_t(files / cpus + 1));
            // The i-th range ran on the i-th narrowed CPU, so the turns go in ascending CPU order.
            QCOMPARE(ranOn[i], narrowed.cpus()[i]);
            next = ranges[i].second;
        }
        QCOMPARE(next, std::size_t(files));
        // After the last turn the thread is back on the narrowed mask, not left on the last single
        // CPU.
        QVERIFY(narrowed.isCurrent());
    }

    void cpusGivenBackWhenTheWorkThrows()
    {
        const NarrowedCpus narrowed(3);
        if (!narrowed.ok())
            QSKIP("the test needs three CPUs");
        int turns = 0;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 inTurnOnEachCpu(300, [&](std::size_t, std::size_t) {
                                     // The second of three turns throws.
                                     if (++turns == 2)
                                         throw std::runtime_error("unreadable");
                                 }));
        // Two, not three: the throw ends the turns, and the third range never runs.
        QCOMPARE(turns, 2);
        QVERIFY(narrowed.isCurrent());
    }
};

QTEST_GUILESS_MAIN(TestCpuTurns)
#include "tst_cputurns.moc"

// The start of a bare QCoreApplication program, for the start of tagsmith-batch to be measured
// against (bench/batch-startup-figures.sh).

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return 0;
}

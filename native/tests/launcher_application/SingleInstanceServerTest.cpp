#include "zel/launcher_application/SingleInstanceServer.h"

#include "platform/named_mutex/RuntimeFolder.h"
#include "zel/single_instance/SingleInstanceAddress.h"
#include "zel/single_instance/ZelSingleInstanceReplica.h"

#include <gtest/gtest.h>

#include <QtCore/QMetaClassInfo>
#include <QtRemoteObjects/QRemoteObjectHost>
#include <QtRemoteObjects/QRemoteObjectNode>

#include <memory>
#include <string>

#include <sys/stat.h>

namespace zel::launcher_application {
namespace {

const char* classInformation(const QMetaObject& metaObject, const char* name)
{
    const int index = metaObject.indexOfClassInfo(name);
    return index < 0 ? "" : metaObject.classInfo(index).value();
}

TEST(SingleInstanceServerTest, sourceAndReplicaAreBuiltFromOneDefinition)
{
    const QMetaObject& replica = ZelSingleInstanceReplica::staticMetaObject;
    const QMetaObject& source = ZelSingleInstanceSource::staticMetaObject;
    EXPECT_STREQ(classInformation(replica, "RemoteObject Type"), "ZelSingleInstance");
    EXPECT_STREQ(classInformation(source, "RemoteObject Type"), "ZelSingleInstance");
    EXPECT_EQ(std::string(classInformation(replica, "RemoteObject Signature")).size(), 40u);
    EXPECT_STREQ(
        classInformation(replica, "RemoteObject Signature"), classInformation(source, "RemoteObject Signature"));
    EXPECT_GE(replica.indexOfSlot("shutdown()"), 0);
}

TEST(SingleInstanceServerTest, theHostSocketLiesInThePrivateRuntimeFolder)
{
    const QUrl url = single_instance::singleInstanceHostUrl();
    EXPECT_EQ(url.scheme(), "local");
    EXPECT_EQ(url.path().toStdString(), platform::named_mutex::runtimeFolder() + "/ZelLauncherSingleInstance");

    SingleInstanceServer server;
    QRemoteObjectHost host(url);
    ASSERT_TRUE(host.enableRemoting(&server)) << host.lastError();
    struct stat status { };
    ASSERT_EQ(::stat(url.path().toLocal8Bit().constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    ASSERT_EQ(::stat(platform::named_mutex::runtimeFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(SingleInstanceServerTest, aReplicasShutdownRequestEmitsInitiateShutdownOnce)
{
    const QUrl url = single_instance::singleInstanceHostUrl();
    SingleInstanceServer server;
    QRemoteObjectHost host(url);
    ASSERT_TRUE(host.enableRemoting(&server)) << host.lastError();
    int requests = 0;
    QObject::connect(&server, &SingleInstanceServer::initiateShutdown, [&] { ++requests; });

    QRemoteObjectNode node;
    ASSERT_TRUE(node.connectToNode(url));
    std::unique_ptr<ZelSingleInstanceReplica> replica(node.acquire<ZelSingleInstanceReplica>());
    ASSERT_TRUE(replica->waitForSource(10000));
    ASSERT_TRUE(replica->isReplicaValid());
    replica->shutdown();
    // The node's messages reach the host in order: once a replica acquired after this one has
    // gone is answered, the host has taken everything the request sent.
    replica.reset();
    const std::unique_ptr<ZelSingleInstanceReplica> later(node.acquire<ZelSingleInstanceReplica>());
    ASSERT_TRUE(later->waitForSource(10000));
    EXPECT_EQ(requests, 1);
}

TEST(SingleInstanceServerTest, withoutAHostTheReplicaStaysInvalid)
{
    QRemoteObjectNode node;
    node.connectToNode(single_instance::singleInstanceHostUrl());
    const std::unique_ptr<ZelSingleInstanceReplica> replica(node.acquire<ZelSingleInstanceReplica>());
    EXPECT_FALSE(replica->waitForSource(300));
    EXPECT_FALSE(replica->isReplicaValid());
}

} // namespace
} // namespace zel::launcher_application

import { WorkspaceSettings } from '../../../settings/WorkspaceSettings';

export default function WorkspaceSettingsRoute() {
  return <WorkspaceSettings />;
}
